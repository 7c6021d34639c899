/*
 * Applies the page's edits to placed tracks: deleting, moving, trimming and giving a real length.
 * Each one records its undo step, changes the network, refreshes what depends on it, tells the
 * listener and marks the project dirty, while the handler holds the project lock. Deleting and
 * trimming can undo joints, so they rebuild routes and travels and publish the trains affected. A
 * real length leaves the joints alone but re-grades ramps and refreshes the trains' footprints,
 * and a move changes only position and rotation.
 */
#include "commands/track_edits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "catalog/track_catalog.h"
#include "elevation/elevation.h"
#include "network/blocks.h"
#include "network/connectivity.h"
#include "network/lookups.h"
#include "network/tracks.h"
#include "project/history.h"
#include "project/trains.h"
#include "project/project.h"
#include "project/shared_project.h"
#include "rolling/footprint.h"
#include "rolling/locomotive_view.h"
#include "supervisor/project_travels.h"
#include "services/services.h"

namespace ferrovanta {

using network_detail::catalog_path;
using network_detail::definition_of;

namespace {

// Used in error texts: id 7 reads TrackID(7).
std::string debug_id(TrackID id) { return "TrackID(" + std::to_string(id.value) + ")"; }

// The length of the usable range of the piece's single path, never below 0.
double usable_length(const Infrastructure& infra, TrackID id, PathID path) {
    // A path without a range counts as 0, so the piece adds nothing to the sum in
    // set_tracks_real_length and gets a share of 0.
    const auto range = track_path_length(infra, id, path);
    if (!range) return 0.0;
    // A range from 5 to 100 gives 95; one whose end lies before its start, such as 40 to 30, gives
    // 0 and not -10.
    return std::max(range->end - range->start, 0.0);
}

// Re-grades every ramp that a listed piece lies on, keeping the ramp's two
// end heights, and returns the re-graded pieces.
std::set<TrackID> regrade_ramps(Infrastructure& infra, const std::vector<TrackID>& ids) {
    // Serves both as the result and as the skip list: a ramp with three listed pieces is graded
    // once, at the first of them.
    std::set<TrackID> handled;
    for (TrackID id : ids) {
        if (handled.contains(id) || track_is_flat(infra, id)) continue;
        // The track is dereferenced without a check, so the caller must have made sure that each
        // id exists; set_tracks_real_length looks them all up first.
        const DefinitionPath* active = catalog_path(infra, infra.tracks.get(id)->active_path_id);
        if (!active) continue;
        // The listed piece may lie in the middle of its ramp, so one trace is not enough. On a
        // ramp A, B, C with B listed, this trace leaves B by its to_port and finds an end, say C;
        // the second one starts at that end and runs back to A.
        const std::vector<RampSegment> outward = trace_ramp_from_port(infra, active->to_port, id);
        if (outward.empty()) continue;
        // From the far end of the first trace back over the whole ramp.
        const RampSegment& far = outward.back();
        const std::vector<RampSegment> ramp = trace_ramp_from_port(infra, far.exit, far.track_id);
        if (ramp.empty()) continue;
        // Both end heights are read before the grading writes new ones, and are passed in as the
        // fixed ends.
        const double start = port_altitude(infra, far.track_id, far.exit);
        const double end = port_altitude(infra, ramp.back().track_id, ramp.back().exit);
        grade_ramp_altitudes(infra, ramp, start, end);
        // Takes in the pieces of the ramp that were not listed, since their heights may have moved
        // too and the page must hear of them.
        for (const RampSegment& segment : ramp) handled.insert(segment.track_id);
    }
    return handled;
}

}  // namespace

// Joints, actuators and speed limits refer to the track by its id, so they are removed along with
// it before anything is rebuilt. An unknown id fails with the undo step already recorded.
Result<void> delete_track_instance(Project& project, TrackID id) {
    push_undo_snapshot(project, "history.delete_track");
    Infrastructure& infra = project.infra;
    if (!infra.tracks.contains(id)) return Err(std::string("Track not found"));
    EventListener& listener = *project.listener;
    // Made while the network is still whole, and used again at the end: it has to see the project
    // before the first joint goes.
    TrainsOnEditedNetwork trains(project);

    // The joints go without disconnect_port's own reports: one report for all.
    for (const auto& [joint, record] : infra.connectivities.sorted()) {
        if (record->a.track != id && record->b.track != id) continue;
        // Copied out first, because record points at the joint that the next statement removes.
        // The link is stored under both ports, and leaving the far one would keep the neighbour
        // tied to a track that is gone.
        const PortReference a = record->a, b = record->b;
        (void)infra.connectivities.remove_entity(joint);
        (void)port_link_remove(infra, a);
        (void)port_link_remove(infra, b);
    }
    listener.connections_updated(sorted_port_connections(infra));

    // Unlike the joints, each removed actuator is reported by itself, under its own id.
    for (const auto& [actuator, record] : infra.actuators.sorted()) {
        if (record->track_id != id) continue;
        (void)infra.actuators.remove_entity(actuator);
        listener.actuator_removed(actuator);
    }

    (void)infra.tracks.remove_entity(id);
    // The sum makes both erase calls run; with || a hit in the first table would leave the entry
    // in the second. A track with both limits gives 1 + 1, and the limits are sent once.
    const bool had_limit = infra.speed_limits.tracks.erase(id) + infra.speed_limits.diverging.erase(id) > 0;
    if (had_limit) emit_speed_limits(infra, listener);
    // The first list holds changed tracks, the second the ids of removed ones.
    listener.track_updated({}, {id});

    // Both rebuilds work from the network as it now stands, so they wait until the track and its
    // joints are gone; the trains are published after them.
    rebuild_track_to_block(infra, listener);
    rebuild_routes_and_travels(project);
    trains.publish_changed(project);
    project.dirty = true;
    return {};
}

// Joints and trims stay as they are, so no route, travel or train needs a refresh.
Result<void> update_track_instance(Project& project, TrackID id, Point position, double rotation) {
    push_undo_snapshot(project, "history.move_track");
    TrackInstance* track = project.infra.tracks.get(id);
    if (!track) return Err(std::string("Track not found"));
    track->position = position;
    track->rotation = rotation;
    project.listener->track_updated({*track}, {});
    project.dirty = true;
    return {};
}

// `offsets` replaces the whole stored map: a port it does not name ends up with no trim. Only ends
// whose trim really changes lose their joint.
Result<void> update_track_offsets(Project& project, TrackID id, PortMap offsets) {
    push_undo_snapshot(project, "history.trim_track");
    Infrastructure& infra = project.infra;
    TrackInstance* track = infra.tracks.get(id);
    if (!track) return Err(std::string("Track not found"));

    // An offset of 0 trims nothing: it is not stored, and an end whose trim
    // goes from none to 0 (or back) keeps its joint. A file may still hold
    // such an entry from before, so both maps are read with 0 for a missing port.
    std::erase_if(offsets, [](const auto& entry) { return entry.second == 0.0; });
    auto trim_at = [](const PortMap& map, PortID port) {
        auto it = map.find(port);
        return it == map.end() ? 0.0 : it->second;
    };
    // Compared with the old map before it is overwritten below. With old trims {1: 5, 2: 3} and
    // new ones {1: 5, 3: 2}, the first loop finds port 3 and the second port 2, while port 1 keeps
    // its joint.
    std::vector<PortID> changed;
    for (const auto& [port, mm] : offsets) {
        if (trim_at(track->port_offsets, port) != mm) changed.push_back(port);
    }
    // The loop above sees only ports in the new map; this one adds those whose trim is being taken
    // away.
    for (const auto& [port, mm] : track->port_offsets) {
        if (!offsets.contains(port) && mm != 0.0) changed.push_back(port);
    }
    // Built after the look-up but before the map changes, so that it starts from the network as it
    // was.
    TrainsOnEditedNetwork trains(project);
    track->port_offsets = std::move(offsets);

    EventListener& listener = *project.listener;
    for (PortID port : changed) disconnect_port(infra, listener, PortReference{id, port});
    rebuild_routes_and_travels(project);
    listener.track_updated({*track}, {});
    trains.publish_changed(project);
    project.dirty = true;
    return {};
}

// Shares `total` out over the tracks in proportion to their usable lengths, or clears their real
// lengths when there is no total. Everything is checked and computed before the first track is
// written, so a failure leaves all the tracks unchanged.
Result<void> set_tracks_real_length(Project& project, std::vector<TrackID> ids, std::optional<double> total) {
    push_undo_snapshot(project, "history.set_real_length");
    Infrastructure& infra = project.infra;
    // unique drops only equal neighbours, hence the sort. Ids 7, 4, 7 become 4, 7; a track left in
    // twice would count twice in the sum and take too large a part of the total.
    std::sort(ids.begin(), ids.end(), [](TrackID a, TrackID b) { return a.value < b.value; });
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.empty()) return Err(std::string("No track given"));

    std::vector<double> nominal;
    nominal.reserve(ids.size());
    for (TrackID id : ids) {
        const TrackInstance* track = infra.tracks.get(id);
        if (!track) return Err("Track not found: " + debug_id(id));
        const TrackDefinition* definition = definition_of(infra, *track);
        if (!definition) return Err(std::string("Missing track definition"));
        // The check for exactly one path is also what makes paths.front() below valid.
        if (definition->kind == TrackType::Turnout || definition->paths.size() != 1)
            return Err("Track " + debug_id(id) + " has more than one path: it cannot take a real length");
        nominal.push_back(usable_length(infra, id, definition->paths.front()));
    }
    // Adding to -0.0 leaves any first addend exactly as it is, even a -0.0, which 0.0 would turn
    // into 0.0.
    double sum = -0.0;
    for (double n : nominal) sum += n;

    // Without a total these stay empty, and storing them clears the real lengths.
    std::vector<std::optional<double>> lengths(ids.size());
    if (total) {
        // Written as negated comparisons so that a NaN is refused as well. The sum is the divisor
        // below, so it must be clearly above 0.
        if (!(*total > 0.0) || !(sum > std::numeric_limits<double>::epsilon()))
            return Err(std::string("A real length must be positive"));
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Rounded to three decimals. Usable lengths 100 and 200 with a total of 330 give 110
            // and 220; three pieces of 100 with a total of 100 get 33.333 each, so the shares may
            // miss the total by the rounding.
            const double length = std::round(nominal[i] * *total / sum * 1000.0) / 1000.0;
            // A total near the largest number overflows: nothing is stored.
            if (!std::isfinite(length)) return Err(std::string("A real length must be finite"));
            lengths[i] = length;
        }
    }
    for (std::size_t i = 0; i < ids.size(); ++i) infra.tracks.get(ids[i])->real_length = lengths[i];

    // Runs after the lengths are stored, since the grading has to work with the new ones. Flat
    // pieces are not in its result, so the listed ids are added to the set.
    std::set<TrackID> changed = regrade_ramps(infra, ids);
    changed.insert(ids.begin(), ids.end());
    EventListener& listener = *project.listener;
    notify_tracks_changed(infra, listener, changed);

    // Covers all trains, not only those on the listed tracks. The footprints are brought up to
    // date first, then the trains are published in order of id.
    for (auto& [train_id, train] : project.trains) refresh_train_footprint(train, infra, project.locomotives);
    for (const auto& [train_id, train] : project.trains.sorted())
        publish_train_update(*train, project.locomotives, infra, listener);
    project.dirty = true;
    return {};
}

namespace {

struct TrackInstanceIdArgs {
    std::uint32_t id = 0;
};
struct MoveArgs {
    std::uint32_t id = 0;
    Point position;
    double rotation = 0.0;
};
struct OffsetsArgs {
    std::uint32_t id = 0;
    PortMap offsets;
};
struct RealLengthArgs {
    std::vector<std::uint32_t> ids;
    // Left out by the page, it means clearing the real lengths, not a total of 0, which is
    // refused.
    std::optional<double> total;
};

}  // namespace

template <>
struct JsonDescription<TrackInstanceIdArgs> {
    static constexpr auto record = json_record("id", json_field("id", &TrackInstanceIdArgs::id));
};
template <>
struct JsonDescription<MoveArgs> {
    static constexpr auto record = json_record("update_track_instance",  //
                                               json_field("id", &MoveArgs::id),
                                               json_field("position", &MoveArgs::position),
                                               json_field("rotation", &MoveArgs::rotation));
};
template <>
struct JsonDescription<OffsetsArgs> {
    static constexpr auto record = json_record("update_track_offsets",  //
                                               json_field("id", &OffsetsArgs::id),
                                               json_field("offsets", &OffsetsArgs::offsets));
};
template <>
struct JsonDescription<RealLengthArgs> {
    static constexpr auto record =
        json_record("set_tracks_real_length",  //
                    json_field("ids", &RealLengthArgs::ids),
                    json_field("total", &RealLengthArgs::total, JsonFieldKind::Optional));
};

namespace {

// Turns the plain error text into a JSON string, and a success, which has no value, into null.
Result<std::string> track_edit_reply(const Result<void>& done) {
    if (!done) return Err(json_string(done.error()));
    return std::string("null");
}

}  // namespace

// The edit functions take no lock themselves, so each handler runs its edit inside shared.with,
// which covers it from the undo step to the dirty mark.
void register_track_edit_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("delete_track_instance",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                        TrackInstanceIdArgs args) {
                             return track_edit_reply(shared.with([&](Project& p) {
                                 return delete_track_instance(p, TrackID(args.id));
                             }));
                         }));
    (void)dispatcher.add("update_track_instance",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared, MoveArgs args) {
                             return track_edit_reply(shared.with([&](Project& p) {
                                 return update_track_instance(p, TrackID(args.id), args.position, args.rotation);
                             }));
                         }));
    (void)dispatcher.add("update_track_offsets",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared, OffsetsArgs args) {
                             return track_edit_reply(shared.with([&](Project& p) {
                                 return update_track_offsets(p, TrackID(args.id),
                                                             std::move(args.offsets));
                             }));
                         }));
    (void)dispatcher.add("set_tracks_real_length",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared, RealLengthArgs args) {
                             std::vector<TrackID> ids;
                             ids.reserve(args.ids.size());
                             // Only wraps the numbers, before the lock is taken; order and
                             // duplicates are dealt with in set_tracks_real_length.
                             for (std::uint32_t id : args.ids) ids.emplace_back(id);
                             return track_edit_reply(shared.with([&](Project& p) {
                                 return set_tracks_real_length(p, std::move(ids), args.total);
                             }));
                         }));
}

}  // namespace ferrovanta
