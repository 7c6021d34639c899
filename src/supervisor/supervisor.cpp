/*
 * Ends automatic travels and gives back the blocks they hold, and answers small questions about a
 * train's speed and leading point. Cancelling takes the travel out of the supervisor, turns its
 * route ids into block ids through the route table and drops the reservations that may go.
 * Forgetting a locomotive starts with that cancellation and then sweeps the whole block table for
 * what is left. The remaining functions copy supervisor state out or read a train without changing
 * it.
 */
#include "supervisor/supervisor.h"

#include <algorithm>

#include "network/occupancy.h"
#include "rolling/train.h"

namespace ferrovanta {

std::string_view speed_limit_source_name(SpeedLimitSource source) {
    switch (source) {
        case SpeedLimitSource::Track: return "Track";
        case SpeedLimitSource::Block: return "Block";
        case SpeedLimitSource::Diverging: return "Diverging";
        case SpeedLimitSource::DivergingTrack: return "DivergingTrack";
    }
    // Reached only by a value outside the four enumerators, for example one cast from an integer.
    return "Track";
}

Supervisor create_supervisor() { return Supervisor{}; }

std::vector<BlockID> travel_blocks(const Travel& travel,
                                   const std::function<const Route*(std::uint32_t)>& route_of) {
    std::vector<BlockID> blocks{travel.from.block_id};
    for (std::uint32_t id : travel.routes) {
        if (const Route* route = route_of(id)) {
            blocks.push_back(route->from.block_id);
            blocks.push_back(route->to.block_id);
        }
    }
    // Consecutive routes usually share a block, and unique drops only neighbouring duplicates, so
    // the sort must come first: from block 3 with routes 3 to 7 and 7 to 2, the list 3, 3, 7, 7, 2
    // becomes 2, 3, 7.
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    return blocks;
}

void release_reserved_blocks(const std::vector<BlockID>& blocks, std::uint32_t train, Infrastructure& infra,
                             EventListener& listener, Log& log, const std::set<BlockID>& kept) {
    for (BlockID id : blocks) {
        const Block* block = infra.blocks.get(id);
        if (!block || block->reserved_by != train || block->occupied || kept.count(id) != 0) continue;
        set_block_reservation(infra, listener, log, id, std::nullopt);
    }
}

void release_travel_reservations(const Travel& travel, std::uint32_t train, Infrastructure& infra,
                                 EventListener& listener, Log& log, const std::set<BlockID>& kept) {
    const auto blocks = travel_blocks(travel, [&](std::uint32_t id) { return infra.routes.get(id); });
    release_reserved_blocks(blocks, train, infra, listener, log, kept);
}

std::optional<Travel> cancel_train_travel(Supervisor& s, std::uint32_t train, Infrastructure& infra,
                                          EventListener& listener, Log& log) {
    // Cleared before the lookup, so a train without an active travel loses these entries too.
    s.arrived.erase(train);
    s.stopping.erase(train);
    s.turn_backs.erase(train);
    s.paused_speeds.erase(train);
    auto it = s.active_travels.find(train);
    if (it == s.active_travels.end()) return std::nullopt;
    // Moved out first because the erase destroys the map's element; the entry is gone before the
    // listener hears of any release.
    Travel travel = std::move(it->second);
    s.active_travels.erase(it);
    release_travel_reservations(travel, train, infra, listener, log);
    listener.active_travel_removed(train);
    return travel;
}

void forget_locomotive(Supervisor& s, std::uint32_t train, Infrastructure& infra, EventListener& listener, Log& log) {
    (void)cancel_train_travel(s, train, infra, listener, log);
    std::erase_if(s.request_queue, [&](const TravelRequest& r) { return r.locomotive_id == train; });
    listener.travel_queue_updated(collect_queued_requests(s));
    s.train_blocks.erase(train);
    s.arrived.erase(train);
    s.stopping.erase(train);
    s.turn_backs.erase(train);
    // Cancelling skips occupied blocks and knows only the travel's own, so this sweep takes every
    // block still reserved for the train, occupied or not.
    for (BlockID id : infra.blocks.sorted_ids()) {
        if (infra.blocks.get(id)->reserved_by != train) continue;
        set_block_reservation(infra, listener, log, id, std::nullopt);
        release_block_occupancy(infra, listener, log, id);
    }
}

void add_finished_travel(Supervisor& s, Travel travel) {
    s.finished_travels.push_front(std::move(travel));
    while (s.finished_travels.size() > kFinishedTravelsKept) s.finished_travels.pop_back();
}

Travel clone_travel(const Travel& travel) { return travel; }

std::vector<TravelRequest> collect_queued_requests(const Supervisor& s) {
    return {s.request_queue.begin(), s.request_queue.end()};
}

std::vector<Travel> clone_travel_history(const Supervisor& s) {
    return {s.finished_travels.begin(), s.finished_travels.end()};
}

std::vector<Travel> collect_travel_history(const Supervisor& s) { return clone_travel_history(s); }

std::map<std::uint32_t, Travel> clone_active_travels(const Supervisor& s) { return s.active_travels; }

double cruise_speed(const Supervisor& s, std::uint32_t train) {
    constexpr double kDefaultCruiseSpeedMms = 50.0;
    // Only a missing entry gives the default; a stored 0 is returned as 0.
    auto it = s.auto_speeds.find(train);
    return it == s.auto_speeds.end() ? kDefaultCruiseSpeedMms : it->second;
}

bool runs_backwards(const Train& train) {
    // The target decides before the actual speed: target 30 with speed -5 counts as forwards,
    // target 0 with speed -5 as backwards, and a train at rest with target 0 as forwards.
    return train.target_speed < 0.0 || (train.target_speed == 0.0 && train.speed < 0.0);
}

NetworkPosition front_point(const Train& train) {
    if (runs_backwards(train) && !train.footprint.empty()) {
        const TrackSpan& tail = train.footprint.back();
        // A last span from 120 to 180 yields 120; one with equal ends falls through to the head
        // position.
        if (tail.to != tail.from) return NetworkPosition{tail.track_id, tail.path_id, tail.from};
    }
    return train.position;
}

}  // namespace ferrovanta
