#pragma once
// The automatic-travel supervisor's state as the project holds it: the queue
// and registry of travel requests, the active travel of each train, the
// finished ones and the per-train bookkeeping of running travels. It is
// run-time state only, never saved; the project creates it empty.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "infra/event_listener.h"
#include "infra/ids.h"
#include "infra/infrastructure.h"
#include "logger/logger.h"
#include "network/tracks.h"
#include "supervisor/speed_limit_source.h"
#include "supervisor/travel_records.h"

namespace ferrovanta {

struct Train;

inline constexpr std::size_t kFinishedTravelsKept = 50;

// The limit that held a travelling train's speed at the last Auto tick.
struct SpeedLimitCause {
    SpeedLimitSource source = SpeedLimitSource::Track;
    std::uint32_t source_id = 0;  // the block id for Block, else the track id
    double limit = 0.0;           // mm/s
    bool ahead = false;           // ahead of the train rather than under it

    friend bool operator==(const SpeedLimitCause&, const SpeedLimitCause&) = default;
};

// A pending reversal: the route to drive after turning back, the block to turn
// in and the side through which the train entered it.
struct TurnBack {
    std::uint64_t route_index = 0;
    BlockID block;
    BlockSide entered_side = BlockSide::Start;

    friend bool operator==(const TurnBack&, const TurnBack&) = default;
};

struct Supervisor {
    std::deque<TravelRequest> request_queue;                 // front: oldest
    std::map<std::uint32_t, Travel> active_travels;          // by train id
    std::map<std::uint32_t, std::optional<BlockID>> train_blocks;  // none: in no block
    std::deque<Travel> finished_travels;                     // newest first, at most 50
    std::map<TravelRequestID, TravelRequest> requests;       // every registered request
    std::set<std::uint32_t> arrived;
    std::set<std::uint32_t> stopping;
    std::map<std::uint32_t, TurnBack> turn_backs;
    std::map<std::uint32_t, double> paused_speeds;           // mm/s
    std::map<std::uint32_t, double> auto_speeds;             // mm/s; none: 50
    std::map<std::uint32_t, SpeedLimitCause> speed_limit_causes;
    std::uint64_t queue_period = 10;
    std::uint64_t tick_count = 0;
    std::uint32_t next_request_id = 1;
    std::uint32_t next_travel_id = 1;
    bool track_by_position = true;
    std::optional<double> diverging_speed;  // mm/s

    // The ways through blocks that the stop checks measure, found once per
    // block (none: the block has no way) and dropped whenever the route table
    // is rebuilt, which every change of pieces, joints or blocks does. The
    // stretches' ranges and scales are read afresh at each use.
    std::unordered_map<BlockID, std::optional<std::vector<BlockSegment>>> block_ways;
};

Supervisor create_supervisor();

// The speed a train travels at in Auto before any limit (mm/s): its entry in
// `auto_speeds`, else 50.
double cruise_speed(const Supervisor& s, std::uint32_t train);

// ---------------------------------------------------------------- reservations
// Every operation below runs with the project lock held, reports through
// `listener` and logs to `log`; ids that name nothing are passed over.

// The blocks a travel holds: its `from` block and both ends of every route of
// it that `route_of` knows (from the first route on), each once, ascending.
std::vector<BlockID> travel_blocks(const Travel& travel,
                                   const std::function<const Route*(std::uint32_t)>& route_of);
// Gives back those of `blocks` that exist, are reserved by `train`, are not
// occupied and are not kept, in the order given: an occupied block stays
// reserved.
void release_reserved_blocks(const std::vector<BlockID>& blocks, std::uint32_t train, Infrastructure& infra,
                             EventListener& listener, Log& log, const std::set<BlockID>& kept = {});
// `release_travel_reservations`: the two above, with the travel's routes read
// from the route table.
void release_travel_reservations(const Travel& travel, std::uint32_t train, Infrastructure& infra,
                                 EventListener& listener, Log& log, const std::set<BlockID>& kept = {});

// `cancel_train_travel`: drops the train's progress entries and its active
// travel, gives back the travel's blocks and reports the removal. The travel
// is returned, never put into the history; none (and no report) without one.
std::optional<Travel> cancel_train_travel(Supervisor& s, std::uint32_t train, Infrastructure& infra,
                                          EventListener& listener, Log& log);

// `forget_locomotive`: cancels the train's travel, drops its queued requests
// (reporting the queue, also when none went), forgets its block and frees
// every block it still reserves, ascending: each loses the reservation, then
// shows what its own sensors report, so a block where the train still stands
// on a sensor stays occupied.
void forget_locomotive(Supervisor& s, std::uint32_t train, Infrastructure& infra, EventListener& listener, Log& log);

// A completed travel goes to the front of the history; the oldest beyond 50
// falls off the back.
void add_finished_travel(Supervisor& s, Travel travel);

// Copies for replies and events.
Travel clone_travel(const Travel& travel);
std::vector<TravelRequest> collect_queued_requests(const Supervisor& s);
// Newest first.
std::vector<Travel> clone_travel_history(const Supervisor& s);
std::vector<Travel> collect_travel_history(const Supervisor& s);
std::map<std::uint32_t, Travel> clone_active_travels(const Supervisor& s);

// A train runs backwards when its target speed is below 0, or the target is 0
// and its speed is below 0.
bool runs_backwards(const Train& train);
// The point that leads in the train's direction of travel: the tail end of
// its footprint when it runs backwards and the last span is not a point,
// else its head.
NetworkPosition front_point(const Train& train);

}  // namespace ferrovanta
