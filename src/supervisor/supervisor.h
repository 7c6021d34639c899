#pragma once
// The automatic-travel supervisor's state as the project holds it: the queue
// and registry of travel requests, the active travel of each train, the
// finished ones and the per-train bookkeeping of running travels. It is
// run-time state only, never saved; the project creates it empty.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "infra/ids.h"
#include "infra/infrastructure.h"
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
};

Supervisor create_supervisor();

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
