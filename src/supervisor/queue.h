#pragma once
// The travel request queue: registering a request, queueing a copy of it,
// dropping it again, and the block names its messages use. All of it runs
// with the project lock held; the queue pass that turns requests into travels
// is the tick's.

#include <cstdint>
#include <optional>
#include <string>

#include "common/clock.h"
#include "infra/event_listener.h"
#include "infra/infrastructure.h"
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

}  // namespace ferrovanta
