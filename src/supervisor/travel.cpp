/*
 * Carries a travel from its checks to its place in the history, keeping the state between ticks in
 * the Supervisor. start_travel reserves the blocks and enters the travel in active_travels;
 * route_advance then moves current_route_index on as blocks are entered and marks the train in
 * arrived or turn_backs. travel_progress_pass acts on those marks once stop_check_fires finds the
 * braking distance reached: a turn back reverses the train, an arrival orders it to halt and puts
 * it in stopping. A later tick that finds it at rest calls complete_travel, which gives back
 * blocks and files the travel.
 */
#include "supervisor/travel.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include "network/lookups.h"
#include "network/occupancy.h"
#include "network/tracks.h"
#include "supervisor/limits_ahead.h"

namespace ferrovanta {

namespace {

// How far short of a block's far end a train is stopped or turned back.
constexpr double kStopMarginMm = 20.0;

// The train's footprint, or a point at its head when it has none; nothing
// for a train off the network, whose stored position is stale.
template <class F>
void for_each_span_under(const Train& train, F&& f) {
    if (train.status.kind == TrainStatus::Kind::OffNetwork) return;
    if (train.footprint.empty()) {
        const NetworkPosition& head = train.position;
        f(TrackSpan{head.path_id, head.abscissa, head.abscissa, 1.0, head.track_id});
        return;
    }
    for (const TrackSpan& span : train.footprint) f(span);
}

// The first actuator (lowest id) of that track with that role.
const Actuator* actuator_for(const Infrastructure& infra, TrackID track, const std::string& role) {
    const Actuator* found = nullptr;
    for (const auto& [id, actuator] : infra.actuators) {
        if (actuator.track_id != track || actuator.role != role) continue;
        if (!found || actuator.id.value < found->id.value) found = &actuator;
    }
    return found;
}

// +1 when the train must run forwards to leave its block through `exit`, -1
// when backwards; the failure of the direction walk otherwise.
Result<double, I18nMessage> exit_direction(Supervisor& s, const Infrastructure& infra, const Train& train,
                                           const BlockEnd& exit) {
    const Block* block = infra.blocks.get(exit.block_id);
    const std::vector<BlockSegment>* way = block ? block_way(s, infra, exit.block_id) : nullptr;
    if (!way) return Err(travel_error_internal());
    const I18nMessage not_on_way("travel.error.loco_track_not_in_block_path");
    // The walk goes from the block's Start end to its End end, and entry is the port by which each
    // track is reached on that way. A path entered at its from_port therefore runs with the block,
    // any other against it.
    PortID entry = block->from.port;
    std::optional<double> base;
    for (const BlockSegment& segment : *way) {
        const DefinitionPath* path = network_detail::catalog_path(infra, segment.path_id);
        if (!path) return Err(travel_error_internal());
        if (segment.track_id == train.position.track_id && segment.path_id == train.position.path_id) {
            base = entry == path->from_port ? 1.0 : -1.0;
            break;
        }
        // The port opposite the entry leads out of this track, and its link names the port at
        // which the next piece is entered.
        const PortID exit_port = path->from_port == entry ? path->to_port : path->from_port;
        auto link = infra.derived.port_links.find(PortReference{segment.track_id, exit_port});
        if (link == infra.derived.port_links.end()) return Err(not_on_way);
        entry = link->second.port;
    }
    if (!base) return Err(not_on_way);
    // Each reversal flips the sign once. A path entered at its to_port gives -1, leaving by Start
    // turns that into +1, and a train whose forward_direction is false ends at -1, so it must run
    // backwards.
    double sign = *base;
    if (exit.side == BlockSide::Start) sign = -sign;
    if (!train.forward_direction) sign = -sign;
    return sign;
}

}  // namespace

// ---------------------------------------------------------------- the start

I18nMessage travel_error_internal() { return I18nMessage("travel.error.internal"); }

std::unordered_set<TrackID> collect_locked_tracks(const std::map<std::uint32_t, Travel>& active_travels,
                                                  std::uint32_t train, const Infrastructure& infra,
                                                  const TrainManager& trains) {
    std::unordered_set<TrackID> locked;
    for (const auto& [id, other] : trains) {
        if (other.id == train) continue;
        for_each_span_under(other, [&](const TrackSpan& span) { locked.insert(span.track_id); });
    }
    for (const auto& [id, travel] : active_travels) {
        if (id == train) continue;
        // Routes behind the current one are free again while the current one still counts: index 1
        // of 3 routes locks routes 1 and 2. The index is capped before the cast, so a large 64-bit
        // value cannot be cut down to a valid position.
        for (std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(travel.current_route_index,
                                                                              travel.routes.size()));
             i < travel.routes.size(); ++i) {
            if (const Route* route = infra.routes.get(travel.routes[i]))
                for (const auto& [track, path] : route->path) locked.insert(track);
        }
    }
    return locked;
}

Result<std::vector<ExecutionCommand>, I18nMessage> start_travel(Supervisor& s, Infrastructure& infra,
                                                                EventListener& listener, Log& log,
                                                                const TrainManager& trains, std::uint32_t train_id,
                                                                Travel travel, Clock& clock) {
    const Train* train = trains.get(train_id);
    if (!train) return Err(travel_error_internal());

    // The departure block is listed first so that a travel without routes still reserves it. A
    // block that ends one route and begins the next appears twice, which only repeats its check
    // and its reservation.
    std::vector<BlockID> blocks{travel.from.block_id};
    for (std::uint32_t id : travel.routes) {
        if (const Route* route = infra.routes.get(id)) {
            blocks.push_back(route->from.block_id);
            blocks.push_back(route->to.block_id);
        }
    }
    for (BlockID id : blocks) {
        const Block* block = infra.blocks.get(id);
        if (!block) return Err(I18nMessage("travel.error.block_not_found"));
        // A block the train already holds passes; only another train's reservation stops the
        // start.
        if (block->reserved_by && *block->reserved_by != train_id) return Err(travel_error_internal());
    }

    // Reservations do not tell the whole story: this also catches a train standing on a route's
    // track without having reserved its block.
    const std::unordered_set<TrackID> locked = collect_locked_tracks(s.active_travels, train_id, infra, trains);
    for (std::uint32_t id : travel.routes) {
        const Route* route = infra.routes.get(id);
        if (!route) continue;
        for (const auto& [track, path] : route->path)
            if (locked.count(track) != 0) return Err(I18nMessage("travel.error.track_locked"));
    }

    // The way out of the block is checked before anything is reserved, so a
    // start that fails leaves every block as it was.
    auto sign = exit_direction(s, infra, *train, travel.from);
    if (!sign) return Err(std::move(sign).error());

    for (BlockID id : blocks) set_block_reservation(infra, listener, log, id, train_id);

    std::vector<ExecutionCommand> orders;
    // Only the first route's turnouts are set now; those of later routes are ordered as the train
    // gets there. The speed order goes behind them, so the turnouts are ordered before the train
    // sets off.
    if (!travel.routes.empty()) orders = route_actuator_settings(travel.routes.front(), infra);
    const LookAheadLimit limit =
        look_ahead_speed_limit(s, *train, *sign < 0.0, remaining_route_paths(travel, infra), infra);
    orders.emplace_back(SetTrainSpeed{train_id, *sign * limit.speed});

    travel.start_time = utc_now(clock);
    // The travel is moved away only here, after remaining_route_paths has read it, so the listener
    // is given the stored one. An active travel the train still had would be replaced.
    auto [it, inserted] = s.active_travels.insert_or_assign(train_id, std::move(travel));
    listener.active_travel_updated(train_id, it->second);
    return orders;
}

// ---------------------------------------------------------------- progress

std::vector<ExecutionCommand> route_actuator_settings(std::uint32_t route_id, const Infrastructure& infra) {
    std::vector<ExecutionCommand> orders;
    const Route* route = infra.routes.get(route_id);
    if (!route) return orders;
    // Paths the catalogue lacks and roles without an actuator on the track give no order.
    for (const auto& [track, path_id] : route->path) {
        const DefinitionPath* path = network_detail::catalog_path(infra, path_id);
        if (!path) continue;
        for (const auto& [role, position] : path->required_settings) {
            if (const Actuator* actuator = actuator_for(infra, track, role))
                orders.emplace_back(SwitchActuator{actuator->id, position});
        }
    }
    return orders;
}

std::vector<ExecutionCommand> route_advance(Supervisor& s, const Infrastructure& infra, EventListener& listener,
                                            std::uint32_t train, BlockID entered) {
    auto found = s.active_travels.find(train);
    if (found == s.active_travels.end()) return {};
    Travel& travel = found->second;
    const std::size_t n = travel.routes.size();
    if (n == 0) return {};
    const std::uint64_t k = travel.current_route_index;

    const Route* last = infra.routes.get(travel.routes.back());
    // On the last route only its target block counts; blocks passed on the way there change
    // nothing.
    if (last && k + 1 == n) {
        if (last->to.block_id == entered) s.arrived.insert(train);
        return {};
    }

    const Route* next = nullptr;
    std::size_t index = 0;
    // Starting behind the current route makes a block that the travel leaves twice match the
    // coming departure, not the earlier one. Routes can be skipped: at index 0, entering the block
    // that only route 2 leaves from moves the index straight to 2.
    for (std::size_t i = static_cast<std::size_t>(k) + 1; i < n; ++i) {
        const Route* route = infra.routes.get(travel.routes[i]);
        if (route && route->from.block_id == entered) {
            next = route;
            index = i;
            break;
        }
    }
    if (!next) return {};

    travel.current_route_index = index;
    listener.active_travel_updated(train, travel);

    // The search began at k + 1, so index is at least 1 and a previous route exists in the list.
    const Route* previous = infra.routes.get(travel.routes[index - 1]);
    // Equal sides mean the train must go out by the end it came in: in by End and out by End needs
    // a reversal, in by Start and out by End runs through. The next route's turnouts then wait for
    // the turn in travel_progress_pass, as the train may still be coming in over that end.
    if (previous && previous->to.block_id == entered && previous->to.side == next->from.side) {
        s.turn_backs.insert_or_assign(train, TurnBack{index, entered, next->from.side});
        return {};
    }
    return route_actuator_settings(next->id, infra);
}

const std::vector<BlockSegment>* block_way(Supervisor& s, const Infrastructure& infra, BlockID block) {
    // An empty result is kept as well, so a block without a way is not searched again while its
    // entry stands. The pointer returned leads into this cache and must not outlive the entry.
    auto [it, inserted] = s.block_ways.try_emplace(block);
    if (inserted) it->second = block_track_segments(infra, block);
    if (!it->second) return nullptr;
    // A piece's trims and real length change without moving the way.
    for (BlockSegment& segment : *it->second) {
        const std::optional<PathRange> range = track_path_length(infra, segment.track_id, segment.path_id);
        // A missing range fails this call only; the way stays cached and a later call can succeed.
        if (!range) return nullptr;
        segment.start = range->start;
        segment.end = range->end;
        segment.length_scale = track_length_scale(infra, segment.track_id, segment.path_id);
    }
    return &*it->second;
}

bool stop_check_fires(Supervisor& s, const Infrastructure& infra, const Train& train, BlockID block,
                      BlockSide entered) {
    const NetworkPosition front = front_point(train);
    if (block_of_track(infra, front.track_id) != std::optional<BlockID>(block)) return false;

    // This zero stands unless the front is found on the way, and as the braking distance is never
    // below zero, the check then fires.
    double distance = 0.0;
    if (const std::vector<BlockSegment>* way = block_way(s, infra, block)) {
        // Take two forward pieces of 500 and 300 mm at scale 1 and a front 100 mm into the second:
        // from_start is 600 of 800. A train that entered by Start has 800 - 600 - 20 = 180 mm
        // left, one that entered by End 600 - 20 = 580 mm.
        double total = 0.0;
        for (const BlockSegment& segment : *way) total += (segment.end - segment.start) * segment.length_scale;
        double before = 0.0;
        for (const BlockSegment& segment : *way) {
            if (segment.track_id == front.track_id && segment.path_id == front.path_id) {
                // On a piece laid against the block's direction, the way covered from the Start
                // side is counted back from the piece's end.
                const double into = segment.forward ? front.abscissa - segment.start : segment.end - front.abscissa;
                const double from_start = before + into * segment.length_scale;
                distance = (entered == BlockSide::End ? from_start : total - from_start) - kStopMarginMm;
                break;
            }
            before += (segment.end - segment.start) * segment.length_scale;
        }
    }

    // A speed of 60 with an acceleration of 10 needs 3600 / 20 = 180 mm. Without a positive
    // acceleration the braking distance is zero, so the check waits until the margin itself is
    // reached.
    const double braking =
        train.acceleration > 0.0 ? train.speed * train.speed / (2.0 * train.acceleration) : 0.0;
    // A grade can lengthen the braking distance but not shorten it: a factor of 1.5 makes 270 mm
    // of 180, a factor of 0.5 leaves 180.
    return distance <= std::max(train.grade_factor, 1.0) * braking;
}

void complete_travel(Supervisor& s, Infrastructure& infra, EventListener& listener, Log& log, const Train& train,
                     Clock& clock) {
    const std::uint32_t id = train.id;
    // These marks go even when no travel is found; an arrived mark left behind would have the
    // train's next travel treated as arrived from its start.
    s.arrived.erase(id);
    s.stopping.erase(id);
    s.paused_speeds.erase(id);
    auto found = s.active_travels.find(id);
    if (found == s.active_travels.end()) return;
    // Taken out of the map before the erase, since the release and the history still need it.
    Travel travel = std::move(found->second);
    s.active_travels.erase(found);

    // The blocks under the train stay reserved because block_by_occupancy finds a train only in
    // blocks it reserves. A train off the network covers none, so nothing is kept for it.
    std::set<BlockID> kept;
    for_each_span_under(train, [&](const TrackSpan& span) {
        if (auto block = block_of_track(infra, span.track_id)) kept.insert(*block);
    });
    release_travel_reservations(travel, id, infra, listener, log, kept);

    travel.end_time = utc_now(clock);
    // A stopping train can complete while its travel is paused, so the flag is cleared before the
    // travel is filed.
    travel.paused = false;
    add_finished_travel(s, std::move(travel));
    listener.active_travel_removed(id);
    listener.finished_travels_updated(collect_travel_history(s));
}

std::vector<ExecutionCommand> travel_progress_pass(Supervisor& s, Infrastructure& infra, EventListener& listener,
                                                   Log& log, const TrainManager& trains, Clock& clock) {
    std::vector<ExecutionCommand> orders;
    if (s.active_travels.empty()) return orders;
    // Completions take travels out of the map being walked.
    std::vector<std::uint32_t> ids;
    ids.reserve(s.active_travels.size());
    for (const auto& [id, travel] : s.active_travels) ids.push_back(id);

    for (std::uint32_t id : ids) {
        const Train* train = trains.get(id);
        auto found = s.active_travels.find(id);
        if (!train || found == s.active_travels.end()) continue;
        const Travel& travel = found->second;

        // This comes before the pause test, so a train already stopping completes even when
        // paused. The target speed must be zero too, as a train that is about to move can also
        // have a speed of zero.
        if (s.stopping.count(id) != 0) {
            // complete_travel erases the entry that travel refers to, so nothing further may run
            // for this id.
            if (train->speed == 0.0 && train->target_speed == 0.0) complete_travel(s, infra, listener, log, *train, clock);
            continue;
        }
        if (travel.paused || s.paused_speeds.count(id) != 0) continue;

        if (auto turn = s.turn_backs.find(id); turn != s.turn_backs.end()) {
            // Copied because the erase below destroys the entry. While a turn is pending the
            // arrival is not looked at, since the next route begins only after the reversal.
            const TurnBack pending = turn->second;
            if (!stop_check_fires(s, infra, *train, pending.block, pending.entered_side)) continue;
            s.turn_backs.erase(turn);
            if (pending.route_index < travel.routes.size()) {
                std::vector<ExecutionCommand> settings =
                    route_actuator_settings(travel.routes[static_cast<std::size_t>(pending.route_index)], infra);
                orders.insert(orders.end(), std::make_move_iterator(settings.begin()),
                              std::make_move_iterator(settings.end()));
            }
            // The reversal follows the turnout orders in the list. Only the sign changes here: a
            // target of 60 becomes -60, and a later speed pass fits it to the limits in the new
            // direction.
            orders.emplace_back(SetTrainSpeed{id, -train->target_speed});
            continue;
        }

        // The arrived mark stays until completion, so the check is repeated each tick until it
        // fires.
        if (s.arrived.count(id) != 0) {
            if (travel.routes.empty()) continue;
            const Route* last = infra.routes.get(travel.routes.back());
            if (!last || !stop_check_fires(s, infra, *train, last->to.block_id, last->to.side)) continue;
            // From the next tick on this mark leads to the completion branch above, and it keeps
            // travel_speed_pass from giving the braking train a speed again.
            s.stopping.insert(id);
            orders.emplace_back(SetTrainSpeed{id, 0.0});
        }
    }
    return orders;
}

}  // namespace ferrovanta
