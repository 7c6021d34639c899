/*
 * Creates, edits and deletes levels, and carries the track ends and scenery standing at a level's
 * height along when that height changes. Nothing links a track or an object to a level: belonging
 * is found by comparing heights with altitudes_match, so the old altitude has to be known until
 * everything has moved. The three commands push an undo snapshot first, change the project,
 * report, and set dirty last, so a refused command leaves dirty as it was. Where all three kinds
 * change, tracks are reported first, then the level table, then scenery.
 */
#include "elevation/levels.h"

#include <algorithm>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>

#include "elevation/elevation.h"
#include "json/record.h"
#include "network/connectivity.h"
#include "project/history.h"
#include "project/project.h"
#include "scenery/scenery_json.h"

namespace ferrovanta {

namespace {

constexpr const char* kEditLevels = "history.edit_levels";

std::string level_not_found() { return "Level not found"; }

// One matching end is enough, so a ramp that merely starts or finishes at this height is on the
// level too, and one track can be on several levels.
bool level_holds(const Infrastructure& infra, TrackID track, double altitude) {
    for (PortID port : ports_of_track(infra, track)) {
        if (altitudes_match(port_altitude(infra, track, port), altitude)) return true;
    }
    return false;
}

// Moves the points at `old_altitude`; true when one moved.
bool move_points(std::vector<SceneryPoint>& points, double old_altitude, double height) {
    bool moved = false;
    for (SceneryPoint& p : points) {
        if (altitudes_match(p.z, old_altitude)) {
            // A matching point lands exactly on the new height and loses its small offset: with
            // the level going from 100 to 150, a point at 100.4 goes to 150, not 150.4.
            p.z = height;
            moved = true;
        }
    }
    return moved;
}

}  // namespace

std::vector<TrackID> tracks_on_level(const Infrastructure& infra, std::uint32_t level_id) {
    std::vector<TrackID> out;
    const Level* level = infra.levels.get(level_id);
    if (!level) return out;
    for (const auto& [id, track] : infra.tracks) {
        if (level_holds(infra, id, level->altitude)) out.push_back(id);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void emit_levels(const Infrastructure& infra, EventListener& listener) {
    JsonValue entities = JsonValue::object();
    for (const auto& [id, level] : infra.levels) entities.set(std::to_string(id), to_value(level));
    JsonValue value = JsonValue::object();
    value.set("next_id", JsonValue(infra.levels.next_id()));
    value.set("entities", std::move(entities));
    listener.emit_update("infra.levels", value);
}

void move_level_tracks(Infrastructure& infra, EventListener& listener, double old_altitude, double new_altitude) {
    // Ends are gathered before any is written. Raising the first end of a flat track would make it
    // look like a ramp, and the tests on its other ends and on its neighbours would then come out
    // differently.
    std::vector<PortReference> moved;
    for (TrackID track : infra.tracks.sorted_ids()) {
        const bool flat = track_is_flat(infra, track);
        for (PortID port : ports_of_track(infra, track)) {
            if (!altitudes_match(port_altitude(infra, track, port), old_altitude)) continue;
            // An end stays only where a ramp passes through the old height:
            // its own track and the one joined to it both slope. An open end
            // always moves, so without any links every end there moves.
            bool moves = flat;
            if (!moves) {
                const auto neighbour = linked_port(infra, PortReference{track, port});
                moves = !neighbour || track_is_flat(infra, neighbour->track);
            }
            if (moves) moved.push_back(PortReference{track, port});
        }
    }
    if (moved.empty()) return;
    for (const PortReference& end : moved) set_port_altitude(infra, end.track, end.port, new_altitude);

    std::set<TrackID> changed;
    for (const PortReference& end : moved) changed.insert(end.track);
    std::set<TrackID> regraded;
    for (const PortReference& end : moved) {
        // Flatness is tested after the writes: a track whose ends all moved together is still flat
        // and needs no grading, and neither does a ramp whose moved end now meets the height of
        // its other end. A track graded as part of an earlier ramp is not graded again.
        if (regraded.count(end.track) || track_is_flat(infra, end.track)) continue;
        const std::vector<RampSegment> ramp = trace_ramp_from_port(infra, end.port, end.track);
        if (ramp.empty()) continue;
        // The far end keeps its height and the climb is spread anew between the two. Three tracks
        // of equal length at 0, 10, 20 and 30, with no level in between, become 6, 14, 22 and 30
        // when the lower end moves to 6.
        const double top = port_altitude(infra, ramp.back().track_id, ramp.back().exit);
        grade_ramp_altitudes(infra, ramp, new_altitude, top);
        for (const RampSegment& s : ramp) {
            regraded.insert(s.track_id);
            changed.insert(s.track_id);
        }
    }
    notify_tracks_changed(infra, listener, changed);
}

void move_level_scenery(Scenery& scenery, EventListener& listener, double old_altitude, double new_altitude) {
    // Rounding to 0.1 shifts the height by at most 0.05, well inside the 0.5 tolerance, so the
    // moved scenery still matches its level the next time that level moves.
    const double height = round_scenery_height(new_altitude);
    std::vector<std::uint32_t> changed;
    // Named references rather than a structured binding: clang before 16
    // does not let the lambda below capture a binding.
    for (auto& entry : scenery.objects) {
        const std::uint32_t id = entry.first;
        auto& object = entry.second;
        // Objects on the terrain stay put, even if their stored altitude happens to equal the
        // level's.
        if (object.on_terrain) continue;
        const bool moved = std::visit(
            [&](auto& kind) -> bool {
                using K = std::decay_t<decltype(kind)>;
                // Forests, and kinds with a points member, move point by point and leave
                // object.altitude alone. Heights of 0, 0.3 and 40 become 25, 25 and 40 when the
                // level goes from 0 to 25.
                if constexpr (std::is_same_v<K, SceneryForest>) {
                    return move_points(kind.outline, old_altitude, height);
                } else if constexpr (requires { kind.points; }) {
                    return move_points(kind.points, old_altitude, height);
                } else {
                    // Houses, trees and lakes stand at their altitude; the page
                    // draws a lake's water there, its outline keeps its heights.
                    if (!altitudes_match(object.altitude, old_altitude)) return false;
                    object.altitude = height;
                    return true;
                }
            },
            object.kind.value);
        if (moved) changed.push_back(id);
    }
    std::sort(changed.begin(), changed.end());
    for (std::uint32_t id : changed) emit_scenery_object(scenery, listener, id);
}

Result<std::uint32_t> create_level(Project& project, const std::string& name, double altitude) {
    push_undo_snapshot(project, kEditLevels);
    auto id = project.infra.levels.add_entity(Level{0, name, round_altitude(altitude)});
    if (!id) return Err(std::move(id).error());
    emit_levels(project.infra, *project.listener);
    project.dirty = true;
    return *id;
}

Result<void> update_level(Project& project, std::uint32_t id, const std::string& name, double altitude) {
    push_undo_snapshot(project, kEditLevels);
    Level* level = project.infra.levels.get(id);
    if (!level) return Err(level_not_found());
    const double old_altitude = level->altitude;
    const double new_altitude = round_altitude(altitude);
    level->name = name;
    // Set before the tracks move, because tracing a ramp stops where an exit reaches a level and
    // must find this one at its new height.
    level->altitude = new_altitude;
    // A change within the tolerance, such as 100 to 100.4, moves nothing: an end stored at 100
    // still matches the level.
    const bool moves = !altitudes_match(old_altitude, new_altitude);
    if (moves) move_level_tracks(project.infra, *project.listener, old_altitude, new_altitude);
    emit_levels(project.infra, *project.listener);
    if (moves) move_level_scenery(project.scenery, *project.listener, old_altitude, new_altitude);
    project.dirty = true;
    return {};
}

Result<void> delete_level(Project& project, std::uint32_t id, std::optional<std::uint32_t> move_to) {
    push_undo_snapshot(project, kEditLevels);
    Infrastructure& infra = project.infra;
    const Level* level = infra.levels.get(id);
    if (!level) return Err(level_not_found());
    // Both altitudes are copied out as plain values because the scenery is moved after the level
    // has been removed from the table.
    const double old_altitude = level->altitude;
    bool twin = false;
    for (const auto& [other_id, other] : infra.levels) {
        if (other_id != id && altitudes_match(other.altitude, old_altitude)) twin = true;
    }
    // Naming the deleted level as its own target counts as naming none, so it is refused if tracks
    // stand there.
    if (move_to == id) move_to.reset();
    const Level* target = move_to ? infra.levels.get(*move_to) : nullptr;
    const std::optional<double> target_altitude = target ? std::optional(target->altitude) : std::nullopt;

    // With a twin the tracks stay on the twin: nothing is checked or moved.
    if (!twin && !tracks_on_level(infra, id).empty()) {
        if (!move_to) return Err(std::string("level.error.has_tracks"));
        // An unknown target is refused only here, where tracks need it; for a level without tracks
        // it leaves target_altitude empty and the scenery where it is.
        if (!target_altitude) return Err(level_not_found());
        move_level_tracks(infra, *project.listener, old_altitude, *target_altitude);
    }
    infra.levels.remove_entity(id);
    emit_levels(infra, *project.listener);
    if (!twin && target_altitude)
        move_level_scenery(project.scenery, *project.listener, old_altitude, *target_altitude);
    project.dirty = true;
    return {};
}

}  // namespace ferrovanta
