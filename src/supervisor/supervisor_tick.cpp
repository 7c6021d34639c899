/*
 * Follows each train from block to block and, in Auto mode, turns what that shows into orders for
 * trains and turnouts. The block step runs first for all trains, because route_advance leaves
 * arrivals and turn backs in the Supervisor that the progress pass reads in the same tick. The
 * speed, progress, resume and queue passes then append to one list in that order. Trains are const
 * here, so the passes see the speeds from before this tick's orders and learn of each other's
 * decisions through the Supervisor.
 */
#include "supervisor/supervisor_tick.h"

#include <cmath>
#include <optional>
#include <utility>

#include "network/occupancy.h"
#include "network/tracks.h"
#include "supervisor/limits_ahead.h"
#include "supervisor/queue.h"
#include "supervisor/travel.h"

namespace ferrovanta {

namespace {

// Zero counts as forwards; both callers sort out a speed of zero before they get here.
double signum(double x) { return x < 0.0 ? -1.0 : 1.0; }

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
    if (to.empty()) {
        to = std::move(from);
        return;
    }
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Where the block step finds a train that sensors follow: the lowest block,
// other than the recorded one, that is occupied and reserved by the train;
// else the recorded one while it still is.
std::optional<BlockID> block_by_occupancy(const Infrastructure& infra, std::uint32_t train,
                                          std::optional<BlockID> recorded) {
    std::optional<BlockID> found;
    for (const auto& [id, block] : infra.blocks) {
        // An unreserved block never matches, as an empty reserved_by differs from every id. With 4
        // recorded and 4, 7 and 9 all occupied and reserved by the train, the result is 7.
        if (!block.occupied || block.reserved_by != train || std::optional<BlockID>(id) == recorded) continue;
        if (!found || id.value < found->value) found = id;
    }
    if (found) return found;
    if (recorded) {
        const Block* block = infra.blocks.get(*recorded);
        if (block && block->occupied && block->reserved_by == train) return recorded;
    }
    return std::nullopt;
}

// Where the block step finds a train from its modelled position: a train
// standing still stays in its recorded block while any part of it covers
// it; otherwise the block of its front's track. A train off the network is
// in no block.
std::optional<BlockID> block_by_position(const Infrastructure& infra, const Train& train,
                                         std::optional<BlockID> recorded) {
    if (train.status.kind == TrainStatus::Kind::OffNetwork) return std::nullopt;
    // Both speeds must be zero: a train braking or told to set off is followed by its front.
    // Without this hold, a train standing across a boundary would be moved to its front's block.
    if (train.speed == 0.0 && train.target_speed == 0.0 && recorded && infra.blocks.contains(*recorded)) {
        auto covers = [&](TrackID track) { return block_of_track(infra, track) == recorded; };
        if (train.footprint.empty()) {
            if (covers(train.position.track_id)) return recorded;
        } else {
            for (const TrackSpan& span : train.footprint)
                if (covers(span.track_id)) return recorded;
        }
    }
    return block_of_track(infra, front_point(train).track_id);
}

}  // namespace

std::vector<ExecutionCommand> track_train_block(Supervisor& s, Infrastructure& infra, EventListener& listener,
                                                Log& log, const Train& train, bool auto_mode) {
    std::vector<ExecutionCommand> orders;
    const std::uint32_t id = train.id;
    auto entry = s.train_blocks.find(id);
    const std::optional<BlockID> recorded = entry == s.train_blocks.end() ? std::nullopt : entry->second;

    const std::optional<BlockID> current =
        s.track_by_position ? block_by_position(infra, train, recorded) : block_by_occupancy(infra, id, recorded);

    // Only a change of block gets here, so route_advance hears of an entry once. The block is
    // recorded outside Auto too, so switching to Auto does not replay an earlier entry.
    if (current && current != recorded) {
        if (auto_mode && s.active_travels.count(id) != 0) orders = route_advance(s, infra, listener, id, *current);
        s.train_blocks.insert_or_assign(id, current);
    } else if (!current && recorded) {
        s.train_blocks.insert_or_assign(id, std::nullopt);
    }

    // In Auto the blocks that start_travel reserved ahead are still empty, so this release would
    // take them from a running travel.
    if (!auto_mode) {
        for (const auto& [block_id, block] : infra.blocks) {
            if (block.reserved_by != id || block.occupied || std::optional<BlockID>(block_id) == current) continue;
            set_block_reservation(infra, listener, log, block_id, std::nullopt);
        }
    }
    return orders;
}

std::vector<ExecutionCommand> travel_speed_pass(Supervisor& s, const Infrastructure& infra,
                                                const TrainManager& trains) {
    std::vector<ExecutionCommand> orders;
    s.speed_limit_causes.clear();
    for (const auto& [id, travel] : s.active_travels) {
        // A stopping train keeps its order to halt, and one with a saved speed waits for
        // resume_pass; a speed order here would undo either.
        if (travel.paused || s.stopping.count(id) != 0 || s.paused_speeds.count(id) != 0) continue;
        const Train* train = trains.get(id);
        // Only the start and the resume set a travel moving.
        if (!train || train->target_speed == 0.0) continue;
        const LookAheadLimit limit =
            look_ahead_speed_limit(s, *train, train->target_speed < 0.0, remaining_route_paths(travel, infra), infra);
        if (limit.source) s.speed_limit_causes[id] = SpeedLimitCause{*limit.source, limit.source_id, limit.limit, limit.ahead};
        // Magnitudes are compared and the sign is put back afterwards: a target of -80 under a
        // limit of 50 differs by 30 and becomes -50.
        if (std::abs(std::abs(train->target_speed) - limit.speed) >= 0.01)
            orders.emplace_back(SetTrainSpeed{id, signum(train->target_speed) * limit.speed});
    }
    return orders;
}

std::vector<ExecutionCommand> resume_pass(Supervisor& s, const Infrastructure& infra, const TrainManager& trains) {
    std::vector<ExecutionCommand> orders;
    for (auto it = s.paused_speeds.begin(); it != s.paused_speeds.end();) {
        const std::uint32_t id = it->first;
        auto travel = s.active_travels.find(id);
        if (travel == s.active_travels.end() || travel->second.paused) {
            ++it;
            continue;
        }
        const double saved = it->second;
        // With the entry gone, the speed and progress passes no longer skip this train from the
        // next tick on.
        it = s.paused_speeds.erase(it);
        const Train* train = trains.get(id);
        if (!train || saved == 0.0) {
            orders.emplace_back(SetTrainSpeed{id, 0.0});
            continue;
        }
        // Only the direction comes from the saved speed: -80 saved with a limit of 60 gives -60.
        const LookAheadLimit limit =
            look_ahead_speed_limit(s, *train, saved < 0.0, remaining_route_paths(travel->second, infra), infra);
        orders.emplace_back(SetTrainSpeed{id, signum(saved) * limit.speed});
    }
    return orders;
}

std::vector<ExecutionCommand> supervisor_tick(Supervisor& s, Infrastructure& infra, EventListener& listener,
                                              Log& log, const TrainManager& trains, bool auto_mode, Clock& clock) {
    std::vector<ExecutionCommand> orders;
    for (const auto& [id, train] : trains) append(orders, track_train_block(s, infra, listener, log, train, auto_mode));

    if (!auto_mode) {
        s.speed_limit_causes.clear();
        ++s.tick_count;
        return orders;
    }
    // Speed orders come before those of the progress pass, so for a train that stops or turns in
    // this tick the halt or the reversal is applied last and prevails.
    append(orders, travel_speed_pass(s, infra, trains));
    append(orders, travel_progress_pass(s, infra, listener, log, trains, clock));
    append(orders, resume_pass(s, infra, trains));
    // With a period of 10 the queue runs at counts 0, 10 and 20; a period of 0 turns it off and
    // keeps the remainder from dividing by zero. Coming last, it finds the travels completed in
    // this tick already gone from active_travels.
    if (s.queue_period != 0 && s.tick_count % s.queue_period == 0)
        append(orders, process_travel_queue(s, infra, listener, log, trains, clock));
    ++s.tick_count;
    return orders;
}

}  // namespace ferrovanta
