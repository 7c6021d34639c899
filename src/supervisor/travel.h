#pragma once
// A travel from its start to its end: the checks and orders that send a train
// off, the move from route to route as it enters blocks, turning back, the
// stop short of the target's far end and the completion into the history.
// Everything runs inside the supervisor's tick with the project lock held;
// none of it fails towards the tick.

#include <cstdint>
#include <map>
#include <unordered_set>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "execution/execution_command.h"
#include "i18n/i18n_message.h"
#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "logger/logger.h"
#include "rolling/train.h"
#include "supervisor/supervisor.h"

namespace ferrovanta {

// ---------------------------------------------------------------- the start

// `travel_error_internal`: "travel.error.internal", without parameters.
I18nMessage travel_error_internal();

// `collect_locked_tracks`: the tracks under every other train on the network
// (its footprint, or its head without one) and those of the routes still
// ahead of every other train's travel.
std::unordered_set<TrackID> collect_locked_tracks(const std::map<std::uint32_t, Travel>& active_travels,
                                                  std::uint32_t train, const Infrastructure& infra,
                                                  const TrainManager& trains);

// `start_travel`: checks the travel's blocks and tracks and the way out of
// the train's block, then reserves the blocks, and returns the turnout orders
// of the first route followed by the order that sends the train towards the
// travel's exit at its look-ahead speed; the travel, stamped with `clock`'s
// time, becomes the train's active travel. A start that fails reserves
// nothing and records nothing: the keys "travel.error.block_not_found",
// "travel.error.internal", "travel.error.track_locked" and
// "travel.error.loco_track_not_in_block_path", in the order of their checks.
Result<std::vector<ExecutionCommand>, I18nMessage> start_travel(Supervisor& s, Infrastructure& infra,
                                                                EventListener& listener, Log& log,
                                                                const TrainManager& trains, std::uint32_t train,
                                                                Travel travel, Clock& clock);

// ---------------------------------------------------------------- progress

// `route_actuator_settings`: the orders that set every turnout of the route
// for its way; none for a route the table lacks.
std::vector<ExecutionCommand> route_actuator_settings(std::uint32_t route, const Infrastructure& infra);

// `route_advance`: the train's front has entered `entered`. On the last route
// the train has arrived when that is its target block; otherwise the travel
// moves on to the next route leaving `entered`, and either sets its turnouts
// or, when the train must leave the block by the end it came in, schedules
// the turn back.
std::vector<ExecutionCommand> route_advance(Supervisor& s, const Infrastructure& infra, EventListener& listener,
                                            std::uint32_t train, BlockID entered);

// The block's stretches from its Start end to its End end, as
// block_track_segments gives them; the way is looked up once (see
// Supervisor::block_ways). Null when the block has no way.
const std::vector<BlockSegment>* block_way(Supervisor& s, const Infrastructure& infra, BlockID block);

// The stop check: whether the train, having come into `block` through
// `entered`, must now be stopped (or turned) to stay 20 mm short of the other
// end, given its braking distance. A front outside the block never fires; a
// front in it but on none of its stretches always does.
bool stop_check_fires(Supervisor& s, const Infrastructure& infra, const Train& train, BlockID block,
                      BlockSide entered);

// The completion of the train's travel: its blocks are given back except
// those still under the train, and it goes into the history with `clock`'s
// time as its end.
void complete_travel(Supervisor& s, Infrastructure& infra, EventListener& listener, Log& log, const Train& train,
                     Clock& clock);

// `travel_progress_pass`: for every active travel, ascending train ids:
// completion of a train stopping that stands still, else (unless paused) the
// pending turn back or the stop at the target when their check fires.
std::vector<ExecutionCommand> travel_progress_pass(Supervisor& s, Infrastructure& infra, EventListener& listener,
                                                   Log& log, const TrainManager& trains, Clock& clock);

}  // namespace ferrovanta
