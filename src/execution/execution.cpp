/*
 * Drives the layout in periodic steps and corrects train positions from sensor events. A step
 * publishes station states and speeds, advances the trains, derives sensors and block occupancy
 * from them, lets the supervisor decide, and sends out the resulting orders. Between steps, a
 * sensor that turns active in Auto puts the train reserving its block back where the sensor shows
 * it to be. Both loops work on the same project and take its lock for each step or event. What
 * must survive from one step to the next, such as the copies last sent to the page, lives in the
 * loop state.
 */
#include "execution/execution.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "json/reader.h"
#include "json/writer.h"
#include "network/lookups.h"
#include "network/occupancy.h"
#include "network/simulated_sensors.h"
#include "network/tracks.h"
#include "project/shared_project.h"
#include "rolling/detection.h"
#include "rolling/footprint.h"
#include "rolling/locomotive_view.h"
#include "rolling/trajectory.h"
#include "supervisor/supervisor_tick.h"

namespace ferrovanta {

namespace {

using network_detail::catalog_path;

// Pushes `value` at `path` when nothing was pushed yet or it changed. Until
// the page's listener is in place nobody hears a push, so none counts.
template <class T, class Write>
void push_on_change(std::optional<T>& last, T value, const char* path, Project& project, Write write) {
    if (last && *last == value) return;
    // Returns before `last` is set, so the value still counts as new once a listener is there.
    if (project.listener == null_event_listener()) return;
    std::string text;
    {
        JsonWriter w(text);
        write(w, value);
    }
    last = std::move(value);
    if (auto parsed = parse_json(text)) project.listener->emit_update(path, *parsed);
}

// Spans of the step's trains grouped by track, so that each sensor looks only
// at the trains on its own tracks.
class SpansByTrack {
public:
    // Keeps pointers into the caller's vectors, so the advances must be neither changed nor
    // destroyed while this index is in use.
    void add(const std::vector<TrackSpan>& spans) {
        for (const TrackSpan& span : spans) by_track_[span.track_id].push_back(&span);
    }
    bool touches(const std::vector<PathSegment>& sensor) const {
        if (by_track_.empty()) return false;
        for (const PathSegment& segment : sensor) {
            auto on_track = by_track_.find(segment.track_id);
            if (on_track == by_track_.end()) continue;
            for (const TrackSpan* span : on_track->second) {
                if (spans_touch(*span, segment)) return true;
            }
        }
        return false;
    }

private:
    std::unordered_map<TrackID, std::vector<const TrackSpan*>> by_track_;
};

void advance_each_train(ExecutionLoopState& state, Project& project, Instant now, std::chrono::nanoseconds dt,
                        ExecutionMode mode, InteractionMode interaction, std::vector<TrainAdvance>& advances) {
    // Ascending id order makes the order of the advances repeatable. The two modes decide how a
    // train moves: Simulation outside Edit advances it by dt, Auto on the real layout advances it
    // by a step that may be held at zero, and in the remaining cases its position stays put and
    // only the footprint is rebuilt.
    for (const std::uint32_t id : project.trains.sorted_ids()) {
        Train& train = *project.trains.get(id);
        if (mode == ExecutionMode::Simulation) {
            if (interaction == InteractionMode::Edit) {
                refresh_train_footprint(train, project.infra, project.locomotives);
            } else {
                advances.push_back(advance_train(train, project.infra, project.locomotives, dt, false));
            }
            continue;
        }
        // On the real layout a train moves only once its drive has gone out.
        std::chrono::nanoseconds time_step = dt;
        // Until the due time the train gets a zero step, so its computed position does not run
        // ahead of the real one. With a drive due at 120 ms, a step at 100 ms holds the train; the
        // step at 150 ms drops the entry and moves it by the full dt.
        if (auto due = state.drive_due.find(id); due != state.drive_due.end()) {
            if (now < due->second) {
                time_step = std::chrono::nanoseconds(0);
            } else {
                state.drive_due.erase(due);
            }
        }
        if (interaction == InteractionMode::Auto) {
            advances.push_back(advance_train(train, project.infra, project.locomotives, time_step, true));
        } else {
            // Without automatic running the position is not followed on the real layout. The
            // ordered speed is taken over as it is, and any movement marks the position as lost
            // until correct_train finds the train again.
            train.speed = train.target_speed;
            if (train.speed != 0.0) train.position_lost = true;
            refresh_train_footprint(train, project.infra, project.locomotives);
        }
    }
}

void simulate_sensors(Project& project, const std::vector<TrainAdvance>& advances) {
    SpansByTrack covered;
    SpansByTrack swept;
    for (const TrainAdvance& a : advances) {
        // `covered` holds where the trains stand after the step, `swept` the whole stretch they
        // passed during it. A short sensor under a fast train may be touched by the second alone.
        covered.add(a.detection_after);
        swept.add(a.sweep);
    }
    Infrastructure& infra = project.infra;
    for (SensorID id : infra.sensors.sorted_ids()) {
        const Sensor* sensor = infra.sensors.get(id);
        if (!sensor) continue;
        auto segments = infra.derived.sensor_spans.find(id);
        const bool has_spans = segments != infra.derived.sensor_spans.end();
        // A sensor without spans can never be active, so one that was still on is released here.
        const bool active = has_spans && covered.touches(segments->second);
        // Undoes the inversion to compare like with like: an inverted sensor whose state is true
        // has a raw value of false, and a train standing on it must then switch it.
        const bool raw = sensor->state != sensor->is_inverted;
        if (active != raw) {
            // The detection spans and the crossing direction are worked out only for a sensor that
            // switches, not for every sensor at every step.
            const std::vector<TrackSpan> spans = sensor_detection_spans(infra, id);
            const auto [found, direction] = sensor_crossing_direction(infra, id, spans, advances, active);
            set_sensor_state(infra, *project.listener, *project.log, id, active, found, direction);
        } else if (!active && has_spans && swept.touches(segments->second)) {
            // Passed over whole between two steps: still one activation and
            // one release.
            const std::vector<TrackSpan> spans = sensor_detection_spans(infra, id);
            const auto [found, direction] = sensor_crossing_direction(infra, id, spans, advances, false);
            set_sensor_state(infra, *project.listener, *project.log, id, true, found, direction);
            set_sensor_state(infra, *project.listener, *project.log, id, false, found, direction);
        }
    }
}

// The block of a track: the lowest block id whose track path holds it.
std::optional<BlockID> block_at(const Infrastructure& infra, TrackID track) {
    auto found = infra.derived.track_to_block.find(track);
    if (found == infra.derived.track_to_block.end()) return std::nullopt;
    return found->second;
}

// The train's footprint, or a point at its head when it has none.
template <class F>
void for_each_covered_span(const Train& train, F&& f) {
    if (train.footprint.empty()) {
        const NetworkPosition& head = train.position;
        f(TrackSpan{head.path_id, head.abscissa, head.abscissa, 1.0, head.track_id});
        return;
    }
    for (const TrackSpan& span : train.footprint) f(span);
}

std::set<BlockID> blocks_under_trains(const Project& project) {
    std::set<BlockID> out;
    for (const auto& [id, train] : project.trains) {
        // A train off the network keeps a position but occupies nothing.
        if (train.status.kind == TrainStatus::Kind::OffNetwork) continue;
        for_each_covered_span(train, [&](const TrackSpan& span) {
            if (auto block = block_at(project.infra, span.track_id)) out.insert(*block);
        });
    }
    return out;
}

bool unchanged_for_the_page(const Train& now, const Train& published) {
    // `published` is the copy from the last report, not from the previous step, so slow movement
    // adds up. At 2 mm a step, the offsets 2 and 4 stay silent and the third step, at 6, is
    // reported. A change of exactly 5 mm or 1 mm/s still counts as none.
    return now.status == published.status && now.position_lost == published.position_lost &&
           now.target_speed == published.target_speed && now.position.track_id == published.position.track_id &&
           now.position.path_id == published.position.path_id &&
           std::abs(now.position.abscissa - published.position.abscissa) <= 5.0 &&
           std::abs(now.speed - published.speed) <= 1.0 && now.forward_direction == published.forward_direction;
}

// A train that changed beyond the dead bands goes to the page: whole when its
// views differ from those last sent whole in more than where it stands, else
// as its live fields alone, all such moves of the step in one report.
void publish_changed_trains(ExecutionLoopState& state, Project& project) {
    std::vector<TrainMove> moves;
    for (const auto& [id, train] : project.trains.sorted()) {
        auto published = state.published_trains.find(id);
        if (published != state.published_trains.end()) {
            if (unchanged_for_the_page(*train, published->second)) continue;
            // Replaced at every report, whole or live, since the dead bands are measured from what
            // the page last heard.
            published->second = *train;  // reuses the copy's buffers
        } else {
            state.published_trains.emplace(id, *train);
        }
        PublishedViews views = build_published_views(*train, project.locomotives, project.infra);
        auto sent = state.sent_views.find(id);
        // sent_views changes only on a whole report. A live report leaves it alone, so the
        // comparison is always with the last full views the page was given.
        if (sent != state.sent_views.end() && same_but_live(sent->second, views)) {
            moves.push_back(live_fields(std::move(views)));
            continue;
        }
        publish_views(views, *project.listener);
        state.sent_views.insert_or_assign(id, std::move(views));
    }
    project.listener->trains_moved(moves);
}

// A project that replaced the open one does not inherit its orders: pulses
// and drives meant for the old layout never reach the new one's station.
void forget_orders_of_another_project(ExecutionLoopState& state, const Project& project, Instant now) {
    if (state.project_generation == project.generation) return;
    // On the very first step no generation is recorded yet, so there is nothing to forget and only
    // the number is noted.
    if (state.project_generation) {
        // The page reads the new project whole; its trains are sent whole next.
        state.sent_views.clear();
        state.scheduled.clear();
        state.drive_due.clear();
        state.accessory_busy_until = now;
    }
    state.project_generation = project.generation;
}

}  // namespace

// The caller holds the project lock for the whole step. The order matters: speeds are set before
// the supervisor reads them, trains move before sensors and blocks are derived from their
// positions, and the supervisor runs after both so that it decides on the new state. Orders go out
// last.
void execution_tick(ExecutionLoopState& state, Project& project, Instant now) {
    forget_orders_of_another_project(state, project, now);
    const CommandStation& station = *project.command_station;

    push_on_change(state.last_station_statuses, station.station_statuses(), "stationStatus", project,
                   write_station_statuses);
    push_on_change(state.last_track_powers, station.track_powers(), "trackPower", project, write_track_powers);
    push_on_change(state.last_station_details, station.interface_addresses(), "stationDetails", project,
                   write_station_details);
    push_on_change(state.last_missing_locomotives, missing_locomotives(project), "missingLocomotives", project,
                   write_missing_locomotives);

    // Any limit applied here was left by an earlier step, since supervisor_tick runs further down.
    // The page may thus see a new limit one step late.
    AutoSpeeds speeds = compute_auto_speeds(project);
    project.supervisor.diverging_speed = project.metadata.diverging_speed;
    // The cruise, not the limited speed: the supervisor applies the limits
    // itself, and feeding it their result back would flip the cause at every
    // step.
    project.supervisor.auto_speeds.clear();
    for (const auto& [id, speed] : speeds) project.supervisor.auto_speeds.emplace(id, speed.cruise_mms);
    // Moves `speeds` away, so the supervisor's cruises have to be copied out before this line.
    push_on_change(state.last_auto_speeds, std::move(speeds), "autoSpeeds", project,
                   [](JsonWriter& w, const AutoSpeeds& s) { json_write(w, s); });

    // Never negative: if the last step time lies after `now`, the trains stand still for this step
    // instead of running backwards.
    const auto dt = std::max(std::chrono::nanoseconds(0),
                             std::chrono::duration_cast<std::chrono::nanoseconds>(now - project.last_step_time));
    project.last_step_time = now;
    const ExecutionMode mode = project.mode;
    const InteractionMode interaction = project.interaction_mode;

    std::vector<TrainAdvance> advances;
    advances.reserve(project.trains.size());
    advance_each_train(state, project, now, dt, mode, interaction, advances);

    // In Edit the trains do not advance and sensors keep their state, even when a train is placed
    // on one.
    if (mode == ExecutionMode::Simulation && interaction != InteractionMode::Edit) simulate_sensors(project, advances);

    // Tells whether computed positions can be relied on. Under manual control of the real layout
    // they cannot, so the occupancy update below is given no blocks under trains.
    const bool tracked = interaction == InteractionMode::Auto || mode == ExecutionMode::Simulation;
    update_train_block_occupancy(project.infra, *project.listener, *project.log,
                                 tracked ? blocks_under_trains(project) : std::set<BlockID>{});

    publish_changed_trains(state, project);

    project.supervisor.track_by_position = tracked;
    // A moved-from vector is only guaranteed to be valid, not empty, hence the clear; without it
    // an order could be carried out twice.
    std::vector<ExecutionCommand> orders = std::move(project.pending_commands);
    project.pending_commands.clear();
    std::vector<ExecutionCommand> supervised =
        supervisor_tick(project.supervisor, project.infra, *project.listener, *project.log, project.trains,
                        interaction == InteractionMode::Auto, *state.clock);
    // Pending orders come first and the supervisor's after them, so both are applied in one pass
    // and in that order.
    orders.insert(orders.end(), std::make_move_iterator(supervised.begin()), std::make_move_iterator(supervised.end()));
    apply_execution_commands(std::move(orders), state, project, now, mode);

    // In Simulation the actions wait: they all go out at the first step back
    // in Normal mode.
    if (mode == ExecutionMode::Normal) {
        // An action for which run_due_action gives true leaves the list; the others are tried
        // again at the next step.
        std::erase_if(state.scheduled,
                      [&](const ScheduledAction& a) { return !run_due_action(now, station, *project.log, a); });
    }
}

namespace {
// One count for the whole process, going on across projects and loops.
std::atomic<std::uint64_t> finished_steps{0};
}  // namespace

// The acquire pairs with the release in the loop: whoever reads a count also sees the effects of
// the steps it covers. Reading the project itself still needs its lock, as the next step may
// already be running.
std::uint64_t finished_execution_steps() { return finished_steps.load(std::memory_order_acquire); }

// The loop state belongs to this thread alone and needs no lock. `clock` is held by reference and
// must outlive the thread.
void execution_tick_thread(std::shared_ptr<SharedProject> project, Clock& clock, std::stop_token stop) {
    ExecutionLoopState state;
    state.clock = &clock;
    state.accessory_busy_until = clock.monotonic_now();
    while (!stop.stop_requested()) {
        const Instant now = clock.monotonic_now();
        {
            // The lock ends with this block, before the sleep, so that sensor events and other
            // users of the project get their turn between steps.
            auto locked = project->lock();
            execution_tick(state, *locked, now);
            finished_steps.fetch_add(1, std::memory_order_release);
        }
        // The period is a pause after the work, so steps start further apart than
        // kExecutionPeriod. Movement stays right because dt is measured, not assumed. A false
        // return ends the thread.
        if (!clock.sleep_for(kExecutionPeriod, stop)) return;
    }
}

// ---------------------------------------------------------------- sensor events

namespace {

// Forwards when the train is ordered forwards, or stands ordered to stop
// while still rolling forwards (or not at all).
bool heading_of(const Train& train) {
    return train.target_speed > 0.0 || (train.target_speed == 0.0 && train.speed >= 0.0);
}

// How far back a passage over a sensor still counts as the same passage.
double hit_tolerance(const Train& train) {
    // A train of 400 mm gets 2 × 400 + 100 = 900 mm. The larger of the two lengths is used, so an
    // empty footprint does not shrink the tolerance.
    return 2.0 * std::max(measured_extent(train.footprint), train.cached_length) + 100.0;
}

// Compares track and path but not the abscissa: two points on the same path of a track count as
// the same place.
bool same_place(const NetworkPosition& p, TrackID track, PathID path) {
    return p.track_id == track && p.path_id == path;
}

// Where walk_to_sensor stopped. `facing` is true when the train's front looks from the path's
// from_port to its to_port, whichever way the train is moving.
struct WalkEnd {
    TrackID track;
    PathID path;
    bool facing = true;
};

// From the train's head forwards (in its direction of travel) until a track
// of the sensor: at most 100 tracks, never one twice.
WalkEnd walk_to_sensor(const Infrastructure& infra, const Train& train, const Sensor& sensor) {
    const bool reversing = train.target_speed < 0.0;
    WalkEnd at{train.position.track_id, train.position.path_id, train.forward_direction};
    std::unordered_set<TrackID> visited;
    for (int steps = 0;;) {
        // Tested before any move, so a head already on a track of the sensor ends the walk at
        // once. The other exits leave `at` short of the sensor, and the caller has to check which
        // case it got.
        if (same_place(sensor.from, at.track, at.path) || same_place(sensor.to, at.track, at.path)) break;
        visited.insert(at.track);
        ++steps;
        const DefinitionPath* path = catalog_path(infra, at.path);
        if (!path) break;
        // A train backing up leaves through the port behind it: facing true while reversing gives
        // from_port.
        const PortID exit = at.facing != reversing ? path->to_port : path->from_port;
        auto link = infra.derived.port_links.find(PortReference{at.track, exit});
        if (link == infra.derived.port_links.end()) break;
        const PortReference entry = link->second;
        const TrackInstance* next = infra.tracks.get(entry.track);
        if (visited.count(entry.track) || !next) break;
        // Follows the path that is active now, so the walk goes through a turnout the way it is
        // currently set.
        const DefinitionPath* next_path = catalog_path(infra, next->active_path_id);
        if (!next_path) break;
        const bool enters_at_start = entry.port == next_path->from_port;
        // Turns the direction of entry back into the way the front looks. A reversing train that
        // comes in at from_port moves towards to_port with its front pointing back, so facing is
        // false.
        at = {entry.track, next->active_path_id, reversing ? !enters_at_start : enters_at_start};
        if (steps >= 100) break;
    }
    return at;
}

// The head that puts the train's first sensor-triggering vehicle (its last
// one when it backs) onto `anchor`, and the way the head faces.
std::pair<NetworkPosition, bool> head_from_anchor(const Infrastructure& infra, const Train& train,
                                                  const LocomotiveManager& locomotives, const NetworkPosition& anchor,
                                                  bool facing) {
    const std::vector<VehicleExtent> extents = vehicle_extents(train.composition, locomotives);
    const auto first = std::find_if(extents.begin(), extents.end(), [](const VehicleExtent& e) { return e.triggers_sensors; });
    // With no vehicle that can trigger a sensor, the head itself is put on the anchor.
    if (first == extents.end()) return {anchor, facing};
    double offset = 0.0;
    if (train.target_speed >= 0.0) {
        // Sums the vehicles ahead of the first triggering one. Behind a 150 mm locomotive that
        // triggers nothing, the head lies 150 mm beyond the sensor.
        for (auto it = extents.begin(); it != first; ++it) offset += it->length_mm;
    } else {
        // Backing up, the rear edge of the last triggering vehicle meets the sensor first. For
        // lengths 150, 100 and 100 where only the middle one triggers, the offset is 350 - 100 =
        // 250 mm. `last` exists because `first` does.
        const auto last = std::find_if(extents.rbegin(), extents.rend(), [](const VehicleExtent& e) { return e.triggers_sensors; });
        for (const VehicleExtent& e : extents) offset += e.length_mm;
        for (auto it = extents.rbegin(); it != last; ++it) offset -= it->length_mm;
    }
    const std::vector<TrackSpan> spans = advance_along_tracks(infra, anchor, facing, offset, {});
    if (spans.empty()) return {anchor, facing};
    const TrackSpan& end = spans.back();
    // The way the head faces is read from the last span, since the next track's path may run
    // against that of the anchor.
    return {NetworkPosition{end.track_id, end.path_id, end.to}, end.to > end.from};
}

// Puts the train that reserves `block_id` where sensor `id` shows it to be,
// unless the block names no train or this passage over the sensor was
// already used.
void correct_train(Project& project, BlockID block_id, SensorID id, const Sensor& sensor) {
    Infrastructure& infra = project.infra;
    const Block* block = infra.blocks.get(block_id);
    if (!block || !block->reserved_by) return;
    Train* found = project.trains.get(*block->reserved_by);
    if (!found) return;
    Train& train = *found;

    // Uses heading_of and not just the target speed, so a train told to stop while rolling
    // backwards still counts as going backwards.
    const bool heading = heading_of(train);
    const double tolerance = hit_tolerance(train);
    // One passage can switch the sensor several times, as each triggering vehicle goes over it.
    // With a tolerance of 900 mm, a hit 700 mm after the recorded one in the same heading is
    // ignored and one at 1000 mm is used. The opposite heading is a new passage at any distance.
    const bool seen = std::any_of(train.sensor_passages.begin(), train.sensor_passages.end(), [&](const SensorPassage& p) {
        return p.sensor == id && p.forwards == heading && train.distance_travelled - p.distance_travelled <= tolerance;
    });
    if (seen) return;

    const bool reversing = train.target_speed < 0.0;
    const WalkEnd end = walk_to_sensor(infra, train, sensor);
    NetworkPosition anchor;
    if (same_place(sensor.from, sensor.to.track_id, sensor.to.path_id) && same_place(sensor.from, end.track, end.path)) {
        // With both ends on one path, the anchor is the end the train meets first. For ends at 100
        // and 160, travel towards growing abscissas takes 100 and travel the other way takes 160.
        const bool increasing = end.facing != reversing;
        const bool from_first = sensor.from.abscissa <= sensor.to.abscissa;
        anchor = increasing == from_first ? sensor.from : sensor.to;
    } else if (same_place(sensor.from, end.track, end.path)) {
        anchor = sensor.from;
    } else if (same_place(sensor.to, end.track, end.path)) {
        anchor = sensor.to;
    } else {
        // The walk did not reach the sensor, so its first end is taken.
        anchor = sensor.from;
    }
    // The walk's facing holds only for the path it ended on. For an anchor elsewhere the train
    // keeps the direction it had.
    const bool facing = same_place(anchor, end.track, end.path) ? end.facing : train.forward_direction;
    const auto [head, head_facing] = head_from_anchor(infra, train, project.locomotives, anchor, facing);
    train.position = head;
    train.forward_direction = head_facing;

    // Drops the older record of this sensor, so it has one at most, and those too far back to
    // match again, which keeps the list short.
    std::erase_if(train.sensor_passages, [&](const SensorPassage& p) {
        return p.sensor == id || p.distance_travelled < train.distance_travelled - tolerance;
    });
    train.sensor_passages.push_back({train.distance_travelled, id, heading});
    train.position_lost = false;
    // Must follow the new position and come before the lines below, which take the covered blocks
    // from this footprint.
    refresh_train_footprint(train, infra, project.locomotives);

    std::vector<BlockID> covered;
    if (train.status.kind != TrainStatus::Kind::OffNetwork) {
        for_each_covered_span(train, [&](const TrackSpan& span) {
            if (auto b = block_at(infra, span.track_id)) covered.push_back(*b);
        });
    }
    // Sent at once, so the page sees the correction without waiting for the next step.
    publish_train_update(train, project.locomotives, infra, *project.listener);

    // Blocks the train has left behind it: its reservations stay, but nothing
    // of it stands there any more.
    std::vector<BlockID> freed;
    for (const auto& [other, record] : infra.blocks.sorted()) {
        // The block being corrected is left out even when the new footprint does not reach it: its
        // sensor has just shown the train there. Blocks reserved by other trains are not touched.
        if (other != block_id && record->reserved_by == train.id && record->occupied &&
            std::find(covered.begin(), covered.end(), other) == covered.end())
            freed.push_back(other);
    }
    // The blocks are gathered first and released here, so none changes while the loop above is
    // still reading them.
    for (BlockID other : freed) set_block_occupied(infra, *project.listener, *project.log, other, false);
}

void correct_trains_at(Project& project, SensorID id) {
    const Sensor* found = project.infra.sensors.get(id);
    if (!found) return;
    // A copy, so the sensor's values stay the same while the corrections change the project.
    const Sensor sensor = *found;
    std::vector<BlockID> candidates;
    auto sides = project.infra.derived.sensor_block_sides.find(id);
    if (sides != project.infra.derived.sensor_block_sides.end()) {
        for (const auto& [block, side] : sides->second) candidates.push_back(block);
    }
    // The sensor's own block is added unless it is already among the sides, so no block is tried
    // twice on its account.
    if (sensor.block_id && std::find(candidates.begin(), candidates.end(), *sensor.block_id) == candidates.end())
        candidates.push_back(*sensor.block_id);
    // When one train reserves several of these blocks, the first correction records the passage
    // and the later ones find it already used. Different trains are each corrected.
    for (BlockID block : candidates) correct_train(project, block, id, sensor);
}

}  // namespace

void handle_sensor_event(Project& project, const SensorEvent& event) {
    // In Simulation the sensors follow the simulated trains, and a real contact must not
    // interfere.
    if (project.mode == ExecutionMode::Simulation && event.source == SensorEventSource::Hardware) return;
    const auto& index = project.infra.derived.sensor_address_index;
    auto found = index.find({event.bus, event.module, event.input});
    // An input that no sensor is assigned to is ignored.
    if (found == index.end()) return;
    const SensorID id = found->second;
    apply_sensor_event(project.infra, project.trains, *project.listener, *project.log, event);
    // Looked up after the event has been applied, so `state` is the new one. Only a sensor that is
    // now on corrects a train; a release moves nothing.
    const Sensor* sensor = project.infra.sensors.get(id);
    if (project.interaction_mode == InteractionMode::Auto && sensor && sensor->state) correct_trains_at(project, id);
}

void hardware_event_loop(SensorEventReceiver events, std::shared_ptr<SharedProject> project, std::stop_token stop) {
    // Waits without the lock and takes it for one event at a time, so a quiet layout never holds
    // up the execution steps. The loop ends when receive returns nothing.
    while (auto event = events.receive(stop)) {
        auto locked = project->lock();
        handle_sensor_event(*locked, *event);
    }
}

}  // namespace ferrovanta
