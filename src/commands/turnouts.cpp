/*
 * Reads and drives the motors of turnouts for the page. A handler takes typed arguments, runs its
 * body inside `SharedProject::with` and turns the outcome into JSON text. Switching one motor
 * writes its position straight into the infrastructure, whereas choosing a path looks up a motor
 * for each role the path requires and leaves the orders in `pending_commands`. On both routes the
 * train guard runs before the undo snapshot, so a refusal by the guard adds no undo step.
 */
#include "commands/turnouts.h"

#include <optional>
#include <utility>
#include <vector>

#include "catalog/track_catalog.h"
#include "commands/network_reads.h"
#include "network/active_paths.h"
#include "network/lookups.h"
#include "project/history.h"
#include "project/project.h"
#include "project/shared_project.h"
#include "shell/native_texts.h"
#include "shell/shell.h"

namespace ferrovanta {

using network_detail::catalog_path;
using network_detail::definition_of;

namespace {

// The motor of `track` that drives `role`: the lowest actuator id, so the
// choice does not depend on the collection's layout.
std::optional<ActuatorID> actuator_for_role(const Infrastructure& infra, TrackID track, const std::string& role) {
    std::optional<ActuatorID> found;
    for (const auto& [id, actuator] : infra.actuators) {
        if (actuator.track_id != track || actuator.role != role) continue;
        // Keeps the smaller id on each match: with motors 7 and 3 on the same role the answer is
        // 3, whichever is visited first. Empty when the piece has no motor for the role.
        if (!found || id.value < found->value) found = id;
    }
    return found;
}

// The chosen path of a piece, or the lookup's refusal.
Result<const DefinitionPath*> target_path(const Infrastructure& infra, TrackID track, std::uint32_t index) {
    // Goes from piece to definition to path id to catalog entry, with a separate refusal for each
    // missing link. On success the pointer is never null, but it is borrowed, so callers must not
    // keep it beyond the lock.
    const TrackInstance* piece = infra.tracks.get(track);
    if (!piece) return Err(std::string("Track not found"));
    const TrackDefinition* definition = definition_of(infra, *piece);
    if (!definition) return Err(std::string("Definition not found"));
    // The index is zero-based: a definition with two paths accepts 0 and 1 and refuses 2.
    if (index >= definition->paths.size()) return Err(std::string("Path index out of bounds"));
    const DefinitionPath* path = catalog_path(infra, definition->paths[index]);
    if (!path) return Err(std::string("Path not found"));
    return path;
}

// Shared by two commands: `id` is an actuator for `get_actuator` and a track for
// `activate_track_next_path`.
struct TurnoutIdArgs {
    std::uint32_t id = 0;
};
struct SwitchActuatorArgs {
    std::uint32_t id = 0;
    std::string state;
};
struct PathIndexArgs {
    std::uint32_t id = 0;
    std::uint32_t path_index = 0;
};

}  // namespace

// A specialization must stand in a namespace enclosing its template, hence the unnamed namespace
// closes above and reopens further down. It must also come before the registration that first
// needs it.
template <>
struct JsonDescription<TurnoutIdArgs> {
    static constexpr auto record = json_record("id", json_field("id", &TurnoutIdArgs::id));
};
template <>
struct JsonDescription<SwitchActuatorArgs> {
    // The page's key is `stateVal`, not the member's name; changing the string breaks the callers,
    // changing the member does not.
    static constexpr auto record = json_record("switch_actuator",  //
                                               json_field("id", &SwitchActuatorArgs::id),
                                               json_field("stateVal", &SwitchActuatorArgs::state));
};
template <>
struct JsonDescription<PathIndexArgs> {
    static constexpr auto record = json_record("activate_track_path",  //
                                               json_field("id", &PathIndexArgs::id),
                                               json_field("pathIndex", &PathIndexArgs::path_index));
};

Result<void> switch_actuator_state(const SharedLocale& locale, Project& project, ActuatorID id,
                                   std::string position) {
    if (project.interaction_mode == InteractionMode::Auto)
        return Err(std::string("Manual actuator control is only allowed in Manual or Edit mode"));
    // A mistyped id from the console must not look as if it had worked.
    if (!project.infra.actuators.contains(id)) return Err(std::string("Actuator not found"));
    // Asked before the snapshot and the change, while the motor still has its old position; the
    // refusal goes back to the caller unaltered.
    if (auto guard = check_turnout_under_train(locale, project, id, position); !guard) return guard;
    push_undo_snapshot(project, "history.switch_actuator");
    set_actuator_state(project.infra, *project.listener, id, position);
    // Outside Normal execution the new position exists only in the model and no order is queued.
    // `position` is moved here because this is its last use.
    if (project.mode == ExecutionMode::Normal)
        project.pending_commands.push_back(SwitchActuator{id, std::move(position)});
    project.dirty = true;
    return {};
}

Result<void> configure_actuator_body(Shell& shell, Project& project, ConfigureActuatorArgs args) {
    // Taken before the change, since undo has to return to the old configuration. A preview, with
    // `commit` false, skips it, so a run of previews adds nothing to the undo stack.
    if (args.commit) push_undo_snapshot(project, "history.configure_actuator");
    auto configured = set_actuator_config(project.infra, *project.listener, ActuatorID(args.id),
                                          std::move(args.label), args.address, args.kind, args.is_inverted,
                                          std::move(args.mapping), args.commit);
    if (!configured) return configured;
    // A preview announces itself through the event, as it leaves no dirty flag behind; a commit
    // sets the flag and emits nothing here.
    if (args.commit) project.dirty = true;
    else (void)shell.emit("infra-updated", std::string("null"));
    return {};
}

Result<void> switch_turnout_to_path(const SharedLocale& locale, Project& project, TrackID track,
                                    std::uint32_t path_index) {
    Infrastructure& infra = project.infra;
    auto path = target_path(infra, track, path_index);
    if (!path) return Err(std::move(path).error());
    // A reference into the path's own data, used by both loops below, so the path must stay in
    // place until the orders are built.
    const RequiredSettings& required = (*path)->required_settings;
    for (const auto& [role, position] : required) {
        const std::optional<ActuatorID> motor = actuator_for_role(infra, track, role);
        // A role without a motor has nothing to guard. It is passed over here and refused by name
        // in the second loop.
        if (!motor) continue;
        if (auto guard = check_turnout_under_train(locale, project, *motor, position); !guard) return guard;
    }
    push_undo_snapshot(project, "history.switch_turnout");

    // The settings are ordered by role, so the accessories pulse in a fixed
    // order ("M1" before "M2").
    std::vector<ExecutionCommand> orders;
    // Orders are gathered aside first, so a path needing "M1" and "M2" on a piece without "M2"
    // returns with no order for "M1" in `pending_commands`.
    orders.reserve(required.size());
    for (const auto& [role, position] : required) {
        const std::optional<ActuatorID> motor = actuator_for_role(infra, track, role);
        if (!motor) {
            return Err("No actuator found for role '" + role + "' on track TrackID(" + std::to_string(track.value) +
                       ")");
        }
        orders.emplace_back(SwitchActuator{*motor, position});
    }
    // Empty only when the path requires no settings, because a missing motor has already returned.
    // With nothing to drive, the active index is set directly; otherwise this function leaves it
    // untouched and only queues the orders.
    if (orders.empty()) {
        (void)set_active_path_index(infra, *project.listener, track, path_index);
    } else {
        for (ExecutionCommand& order : orders) project.pending_commands.push_back(std::move(order));
    }
    project.dirty = true;
    return {};
}

Result<void> activate_track_path(const SharedLocale& locale, Project& project, TrackID track,
                                 std::uint32_t path_index) {
    // The mode check belongs to this wrapper: `switch_turnout_to_path` has none, so a caller going
    // there directly gets no such refusal.
    if (project.interaction_mode == InteractionMode::Auto)
        return Err(std::string("Manual turnout control is only allowed in Manual or Edit mode"));
    return switch_turnout_to_path(locale, project, track, path_index);
}

Result<void> activate_track_next_path(const SharedLocale& locale, Project& project, TrackID track) {
    const TrackInstance* piece = project.infra.tracks.get(track);
    if (!piece) return Err(std::string("Track not found"));
    const TrackDefinition* definition = definition_of(project.infra, *piece);
    if (!definition) return Err(std::string("Definition not found"));
    const std::size_t count = definition->paths.size();
    // Also protects the remainders below, which would divide by zero.
    if (count == 0) return {};
    // `count` is no valid index and so stands for "active path not found in the definition".
    std::size_t active = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (definition->paths[i] == piece->active_path_id) {
            active = i;
            break;
        }
    }
    // With three paths, active index 2 gives (2 + 1) % 3 = 0 and an unknown active path gives 1 %
    // 3 = 1. With a single path both forms give 0, so the index stays in range.
    const std::size_t next = active == count ? 1 % count : (active + 1) % count;
    return switch_turnout_to_path(locale, project, track, static_cast<std::uint32_t>(next));
}

namespace {

// Success carries no value and becomes the JSON literal null; an error is quoted as a JSON string,
// so both outcomes are valid JSON.
Result<std::string> turnout_edit_reply(const Result<void>& done) {
    if (!done) return Err(json_string(done.error()));
    return std::string("null");
}

// Only the id list is fetched inside `with`; the JSON is written afterwards from that copy, in
// sorted order.
Result<std::string> get_actuators(CommandContext&, SharedProject& shared) {
    auto ids = shared.with([](Project& p) { return p.infra.actuators.sorted_ids(); });
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    for (ActuatorID id : ids) w.u64(id.value);
    w.end_array();
    return out;
}

Result<std::string> get_actuator(CommandContext&, SharedProject& shared, TurnoutIdArgs args) {
    // Returns a copy, because the pointer from `get` must not be used once `with` has returned.
    auto actuator = shared.with([&](Project& p) -> std::optional<Actuator> {
        const Actuator* a = p.infra.actuators.get(ActuatorID(args.id));
        if (!a) return std::nullopt;
        return *a;
    });
    // An unknown id is answered with null, not with an error.
    if (!actuator) return std::string("null");
    std::string out;
    JsonWriter w(out);
    json_write(w, *actuator);
    return out;
}

Result<std::string> get_all_actuators(CommandContext&, SharedProject& shared) {
    return shared.with([](Project& p) { return actuators_reply(p.infra); });
}

Result<std::string> switch_actuator(CommandContext&, SharedProject& shared, SharedLocale& locale,
                                    SwitchActuatorArgs args) {
    return turnout_edit_reply(shared.with([&](Project& p) {
        return switch_actuator_state(locale, p, ActuatorID(args.id), std::move(args.state));
    }));
}

Result<std::string> configure_actuator(CommandContext& ctx, SharedProject& shared, ConfigureActuatorArgs args) {
    return turnout_edit_reply(
        shared.with([&](Project& p) { return configure_actuator_body(ctx.shell(), p, std::move(args)); }));
}

// Registered as `activate_track_path`; the mode check and the lookups happen in the body of that
// name.
Result<std::string> activate_path(CommandContext&, SharedProject& shared, SharedLocale& locale,
                                  PathIndexArgs args) {
    return turnout_edit_reply(shared.with(
        [&](Project& p) { return activate_track_path(locale, p, TrackID(args.id), args.path_index); }));
}

Result<std::string> activate_next_path(CommandContext&, SharedProject& shared, SharedLocale& locale,
                                       TurnoutIdArgs args) {
    return turnout_edit_reply(
        shared.with([&](Project& p) { return activate_track_next_path(locale, p, TrackID(args.id)); }));
}

}  // namespace

// The types given to `with_managed` match the state parameters of each handler, in the same order,
// between the context and the arguments. Adding a state to a handler means adding it here too.
void register_turnout_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("get_actuators", with_managed<SharedProject>(get_actuators));
    (void)dispatcher.add("get_actuator", with_managed<SharedProject>(get_actuator));
    (void)dispatcher.add("get_all_actuators", with_managed<SharedProject>(get_all_actuators));
    (void)dispatcher.add("switch_actuator", with_managed<SharedProject, SharedLocale>(switch_actuator));
    (void)dispatcher.add("configure_actuator", with_managed<SharedProject>(configure_actuator));
    (void)dispatcher.add("activate_track_path", with_managed<SharedProject, SharedLocale>(activate_path));
    (void)dispatcher.add("activate_track_next_path", with_managed<SharedProject, SharedLocale>(activate_next_path));
}

}  // namespace ferrovanta
