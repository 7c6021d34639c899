/*
 * Answers the page's requests about levels, track end heights, ramps and project limits, turning
 * JSON arguments into calls on the shared project and the outcome into JSON text. A request first
 * passes through with_project, which finds the shared project; the registered lambda then reads
 * its arguments, takes the lock and runs a read or an edit. Argument errors are passed on as they
 * come, while errors from the project code become JSON strings first. The edits written out here
 * take their undo snapshot before the first change and set the dirty flag after the last, so a
 * refused request does not mark the project dirty.
 */
#include "commands/elevation.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "commands/dispatcher.h"
#include "elevation/elevation.h"
#include "elevation/levels.h"
#include "project/history.h"
#include "project/metadata.h"
#include "project/shared_project.h"

namespace ferrovanta {

namespace {

// Zero, negative numbers and NaN fail the comparison and come back unset, as does an empty input:
// 2.5 stays 2.5, while 0 and -1 become nullopt. The limit setters below rely on this to clear a
// setting.
std::optional<double> positive_or_unset(std::optional<double> v) {
    if (v && *v > 0) return v;
    return std::nullopt;
}

// Wraps the raw numbers and nothing more: order and duplicates are kept and no id is looked up, so
// unknown tracks are left to the function that receives the list.
std::vector<TrackID> track_ids(const std::vector<std::uint32_t>& raw) {
    std::vector<TrackID> out;
    out.reserve(raw.size());
    for (std::uint32_t id : raw) out.emplace_back(id);
    return out;
}

// Shared ending for edits that have no value to return: success is the JSON text null, failure is
// the error text quoted as a JSON string.
Result<std::string> elevation_edit_reply(const Result<void>& r) {
    if (!r) return Err(json_string(r.error()));
    return std::string("null");
}

// Every wrapper here: the shared project, then the arguments, then the body
// with the project locked.
template <class F>
CommandBody with_project(F body) {
    // The body is captured by value because the returned closure outlives this call. It receives
    // the shared handle, not a locked project, so that it can read its arguments before taking the
    // lock.
    return [body](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        return body(ctx, **shared);
    };
}

}  // namespace

Result<std::string> reply_with_id_list(const Result<std::vector<std::uint32_t>>& ids) {
    if (!ids) return Err(json_string(ids.error()));
    std::string out = "[";
    for (std::size_t i = 0; i < ids->size(); ++i) {
        // The comma goes in front of each id but the first, so no trailing one has to be removed:
        // 4 and 7 give "[4,7]", and an empty list gives "[]".
        if (i) out += ',';
        out += std::to_string((*ids)[i]);
    }
    out += ']';
    return out;
}

Result<PortMap> port_map_from_value(const JsonValue& value) { return from_json_value<PortMap>(value); }

Result<void> set_track_altitudes(Project& project, TrackID id, const PortMap& altitudes) {
    push_undo_snapshot(project, "history.set_altitude");
    Infrastructure& infra = project.infra;
    if (!infra.tracks.contains(id)) return Err(std::string("Track not found"));
    const std::vector<PortID> ports = ports_of_track(infra, id);
    // All keys are checked before the first altitude is written, so a single foreign port refuses
    // the whole map and leaves the heights as they were. An empty map passes.
    for (const auto& [port, altitude] : altitudes) {
        if (std::find(ports.begin(), ports.end(), port) == ports.end())
            return Err(fmt::format("Port PortID({}) is not a port of track TrackID({})", port.value, id.value));
    }
    // Walks the track's ports, not the map, so a port left out is set to 0 instead of keeping its
    // height: with ports 1 and 2 and the map {1: 30}, port 1 goes to 30 and port 2 to 0.
    for (PortID port : ports) {
        auto it = altitudes.find(port);
        set_port_altitude(infra, id, port, it == altitudes.end() ? 0.0 : it->second);
    }
    // Sent once after the loop, so whoever listens finds the track with all its ports already set.
    notify_track_changed(infra, *project.listener, id);
    project.dirty = true;
    return {};
}

Result<void> set_tracks_altitude(Project& project, const std::vector<TrackID>& ids, double altitude) {
    push_undo_snapshot(project, "history.set_altitude");
    // The listener is handed along with the edit, so this function sends no notice itself. A
    // failure returns before the dirty flag is touched.
    auto set = set_all_port_altitudes(project.infra, *project.listener, ids, altitude);
    if (!set) return set;
    project.dirty = true;
    return {};
}

Result<std::string> plan_ramp(const Project& project, const std::vector<TrackID>& ids) {
    // Works on a const project and takes no undo step: this is the preview of what create_ramp
    // would do with the same tracks and no altitudes given.
    auto plan = plan_ramp_chain(project.infra, ids);
    if (!plan) return Err(json_string(plan.error()));
    return write_ramp_plan_json(*plan);
}

Result<std::string> create_ramp(Project& project, const std::vector<TrackID>& ids, std::optional<double> start_altitude,
                                std::optional<double> end_altitude) {
    // The chain is ordered before the snapshot, so tracks that form no ramp are refused without
    // leaving an undo step behind.
    auto chain = order_ramp_chain(project.infra, ids);
    if (!chain) return Err(json_string(chain.error()));
    RampPlan plan = plan_of_chain(project.infra, *chain);
    push_undo_snapshot(project, "history.create_ramp");
    // The plan supplies the altitudes the caller left out. A given 0 counts as given: with a plan
    // from 10 to 40 and only an end of 0 passed, the ramp runs from 10 to 0. The values are stored
    // back into the plan because the grading and the reply both read them from there.
    plan.start_altitude = start_altitude.value_or(plan.start_altitude);
    plan.end_altitude = end_altitude.value_or(plan.end_altitude);
    grade_ramp_altitudes(project.infra, *chain, plan.start_altitude, plan.end_altitude);
    // The set holds each track once, so a track listed twice in the plan would still be announced
    // once.
    notify_tracks_changed(project.infra, *project.listener, std::set<TrackID>(plan.tracks.begin(), plan.tracks.end()));
    project.dirty = true;
    return write_ramp_plan_json(plan);
}

// Both limits are written on each call, so leaving one out clears it: a maximum grade of 3 with no
// change limit stores 3 and unsets the other.
void set_grade_limits(Shell& shell, Project& project, std::optional<double> max_grade,
                      std::optional<double> max_grade_change) {
    push_undo_snapshot(project, "history.update_project_settings");
    project.metadata.max_grade = positive_or_unset(max_grade);
    project.metadata.max_grade_change = positive_or_unset(max_grade_change);
    project.dirty = true;
    (void)emit_project_metadata_updated(shell, project.metadata);
}

void set_min_flex_radius(Shell& shell, Project& project, std::optional<double> min_flex_radius) {
    push_undo_snapshot(project, "history.update_project_settings");
    project.metadata.min_flex_radius = positive_or_unset(min_flex_radius);
    project.dirty = true;
    (void)emit_project_metadata_updated(shell, project.metadata);
}

// The handlers read their arguments one at a time and return at the first that fails, before the
// project is locked or edited. The temporary from lock() lives to the end of its full expression,
// which keeps the project locked for the whole call it is passed to.
void register_elevation_commands(CommandDispatcher& dispatcher) {
    // ---- levels
    (void)dispatcher.add("get_levels", with_project([](CommandContext&, SharedProject& shared) -> Result<std::string> {
                             // The lambda returns by value, so the levels are copied under the
                             // lock and turned into JSON from the copy.
                             const auto levels = shared.with([](Project& p) { return p.infra.levels; });
                             return to_json(levels);
                         }));
    (void)dispatcher.add("create_level",
                         with_project([](CommandContext& ctx, SharedProject& shared) -> Result<std::string> {
                             auto name = ctx.arg<std::string>("name");
                             if (!name) return Err(name.error());
                             auto altitude = ctx.arg<double>("altitude");
                             if (!altitude) return Err(altitude.error());
                             auto id = create_level(*shared.lock(), *name, *altitude);
                             if (!id) return Err(json_string(id.error()));
                             return std::to_string(*id);
                         }));
    (void)dispatcher.add("update_level",
                         with_project([](CommandContext& ctx, SharedProject& shared) -> Result<std::string> {
                             auto id = ctx.arg<std::uint32_t>("id");
                             if (!id) return Err(id.error());
                             auto name = ctx.arg<std::string>("name");
                             if (!name) return Err(name.error());
                             auto altitude = ctx.arg<double>("altitude");
                             if (!altitude) return Err(altitude.error());
                             return elevation_edit_reply(update_level(*shared.lock(), *id, *name, *altitude));
                         }));
    (void)dispatcher.add("get_tracks_on_level",
                         with_project([](CommandContext& ctx, SharedProject& shared) -> Result<std::string> {
                             auto id = ctx.arg<std::uint32_t>("id");
                             if (!id) return Err(id.error());
                             // Only the search needs the project; the ids are unwrapped and
                             // written from the returned list.
                             const auto tracks =
                                 shared.with([&](Project& p) { return tracks_on_level(p.infra, *id); });
                             std::vector<std::uint32_t> ids;
                             ids.reserve(tracks.size());
                             for (TrackID t : tracks) ids.push_back(t.value);
                             // The plain vector converts to a successful Result here, so the error
                             // branch of reply_with_id_list is not taken.
                             return reply_with_id_list(ids);
                         }));
    (void)dispatcher.add("delete_level",
                         with_project([](CommandContext& ctx, SharedProject& shared) -> Result<std::string> {
                             auto id = ctx.arg<std::uint32_t>("id");
                             if (!id) return Err(id.error());
                             auto move_to = ctx.optional_arg<std::uint32_t>("moveTo");
                             // Tests whether the argument could be read, not whether it was given;
                             // the optional inside may be empty and is passed to delete_level like
                             // that.
                             if (!move_to) return Err(move_to.error());
                             return elevation_edit_reply(delete_level(*shared.lock(), *id, *move_to));
                         }));

    // ---- altitudes of track ends
    (void)dispatcher.add("set_track_altitudes",
                         with_project([](CommandContext& ctx, SharedProject& shared) -> Result<std::string> {
                             auto id = ctx.arg<std::uint32_t>("id");
                             if (!id) return Err(id.error());
                             auto altitudes = ctx.arg<PortMap>("altitudes");
                             if (!altitudes) return Err(altitudes.error());
                             return elevation_edit_reply(set_track_altitudes(*shared.lock(), TrackID(*id), *altitudes));
                         }));
    (void)dispatcher.add("set_tracks_altitude",
                         with_project([](CommandContext& ctx, SharedProject& shared) -> Result<std::string> {
                             auto ids = ctx.arg<std::vector<std::uint32_t>>("ids");
                             if (!ids) return Err(ids.error());
                             auto altitude = ctx.arg<double>("altitude");
                             if (!altitude) return Err(altitude.error());
                             return elevation_edit_reply(
                                 set_tracks_altitude(*shared.lock(), track_ids(*ids), *altitude));
                         }));

    // ---- ramps
    (void)dispatcher.add("plan_ramp",
                         with_project([](CommandContext& ctx, SharedProject& shared) -> Result<std::string> {
                             auto ids = ctx.arg<std::vector<std::uint32_t>>("ids");
                             if (!ids) return Err(ids.error());
                             // Locks although nothing is changed, so that the chain, the plan and
                             // its JSON all come from one state of the project.
                             return plan_ramp(*shared.lock(), track_ids(*ids));
                         }));
    (void)dispatcher.add("create_ramp",
                         with_project([](CommandContext& ctx, SharedProject& shared) -> Result<std::string> {
                             auto ids = ctx.arg<std::vector<std::uint32_t>>("ids");
                             if (!ids) return Err(ids.error());
                             auto start = ctx.optional_arg<double>("startAltitude");
                             if (!start) return Err(start.error());
                             auto end = ctx.optional_arg<double>("endAltitude");
                             if (!end) return Err(end.error());
                             return create_ramp(*shared.lock(), track_ids(*ids), *start, *end);
                         }));

    // ---- project limits
    (void)dispatcher.add("set_grade_limits",
                         with_project([](CommandContext& ctx, SharedProject& shared) -> Result<std::string> {
                             auto max_grade = ctx.optional_arg<double>("maxGrade");
                             if (!max_grade) return Err(max_grade.error());
                             auto max_change = ctx.optional_arg<double>("maxGradeChange");
                             if (!max_change) return Err(max_change.error());
                             // The lock is held until this statement ends, so the metadata event
                             // is sent while the project is still locked. The same goes for
                             // set_min_flex_radius below.
                             set_grade_limits(ctx.shell(), *shared.lock(), *max_grade, *max_change);
                             return std::string("null");
                         }));
    (void)dispatcher.add("set_min_flex_radius",
                         with_project([](CommandContext& ctx, SharedProject& shared) -> Result<std::string> {
                             auto radius = ctx.optional_arg<double>("minFlexRadius");
                             if (!radius) return Err(radius.error());
                             set_min_flex_radius(ctx.shell(), *shared.lock(), *radius);
                             return std::string("null");
                         }));
}

}  // namespace ferrovanta
