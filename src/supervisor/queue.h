#pragma once
// The travel request queue: registering a request, queueing a copy of it,
// dropping it again, the block names its messages use, and the pass of the
// tick that plans each queued request and starts those whose way is free and
// whose train fits. All of it runs with the project lock held.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "execution/execution_command.h"
#include "i18n/i18n_message.h"
#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "logger/logger.h"
#include "rolling/train.h"
#include "supervisor/route_search.h"
#include "supervisor/routes.h"
#include "supervisor/supervisor.h"

namespace ferrovanta {

// `register_travel_request`: files a new request under the next request id,
// with no status and no submission time, and returns the id. Nothing is
// queued or reported.
TravelRequestID register_travel_request(Supervisor& s, std::uint32_t train, std::optional<BlockSide> exit_side,
                                        BlockID target_block, std::optional<BlockSide> target_side);

// `enqueue_travel_request`: the request, with the queued status and `clock`'s
// present time, goes to the back of the queue; the whole queue is reported.
void enqueue_travel_request(Supervisor& s, TravelRequest request, EventListener& listener, Clock& clock);

// `drop_queued_request`: every queued request with that id goes, the others
// keep their order; the queue is reported also when nothing went.
void drop_queued_request(Supervisor& s, TravelRequestID id, EventListener& listener);

// `block_display_name`: the block's name, or "#" and its id when the block
// does not exist or its name is empty.
std::string block_display_name(const Infrastructure& infra, BlockID block);

// ---------------------------------------------------------------- the pass

// What the searches of one pass share: the network cannot change under the
// lock, so the sorted, indexed route list and the block lengths are made
// once. Reservations are read live.
struct RoutePlanning {
    explicit RoutePlanning(const Infrastructure& infra) : routes(infra) {}
    RouteList routes;
    BlockLengthCache lengths;
};

// The room a train needs in a block to stop in it: its braking distance from
// `speed_mms` (none without a positive acceleration), its length (the larger
// of its cached length and its footprint's extent) and 40 mm.
double train_length_of(const Train& train);
double needed_length(const Train& train, double speed_mms);

// `plan_travel_routes`: the chain of routes from `start` to the target end
// avoiding other trains' blocks and tracks; else why not: a blocked target
// as the search tells it, "travel.error.path_blocked" (the blocks in the
// way), "travel.error.track_locked", the search's "travel.error.wrong_side"
// or "travel.error.no_reachable_blocks", else
// "travel.error.no_physical_path".
Result<Travel, I18nMessage> plan_travel_routes(const Infrastructure& infra, BlockID start,
                                               std::optional<BlockSide> exit_side, BlockID target,
                                               std::optional<BlockSide> target_side,
                                               const RouteSearchOptions& options, const TrainManager& trains,
                                               RoutePlanning& planning);

// `check_train_length`: whether the train, at `speed_mms`, fits every block
// where the chain turns back ("travel.error.train_too_long_to_reverse") and
// then its target block ("travel.error.train_too_long"). Lengths in the
// messages are whole millimetres. A block without a way is passed over.
Result<void, I18nMessage> check_train_length(const std::vector<std::uint32_t>& routes, const Train& train,
                                             double speed_mms, const Infrastructure& infra,
                                             BlockLengthCache* lengths = nullptr);

// `process_travel_queue`: walks the queue from the front; each request
// either starts (leaving the queue; its orders are returned, in the order the
// travels started), or keeps its place with the reason as its status, or goes
// when its train is gone. The queue is reported after every status the
// planning sets, around every start and once at the end.
std::vector<ExecutionCommand> process_travel_queue(Supervisor& s, Infrastructure& infra, EventListener& listener,
                                                   Log& log, const TrainManager& trains, Clock& clock);

}  // namespace ferrovanta
