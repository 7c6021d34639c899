/*
 * Replaces, saves, reads and edits the open project on behalf of the page. New, load and
 * open-example put a whole project in place and answer with a list of connectivity issues. The
 * edits take the lock, change their fields and mark the project dirty, while the reads fetch a
 * value through the shared project and write JSON from that copy. Handlers read their arguments
 * before calling a body or locking, so a bad argument leaves the project as it was. Errors from
 * the state and argument readers pass through unchanged; texts from the bodies become JSON
 * strings.
 */
#include "commands/project.h"

#include <utility>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/state_keys.h"
#include "services/services.h"
#include "event_listener/event_listener.h"
#include "execution/auto_speeds.h"
#include "logger/logger.h"
#include "menu/menu.h"
#include "autosave/autosave.h"
#include "examples/example_projects.h"
#include "project/history.h"
#include "project/install.h"
#include "project/project_file.h"
#include "recent_projects/recent_projects.h"
#include "project/shared_project.h"
#include "shell/native_texts.h"
#include "supervisor/supervisor.h"

namespace ferrovanta {

namespace {

std::string issues_reply(const std::vector<ConnectivityIssue>& issues) { return to_json(issues); }

// Zero, a negative or a missing value leaves the setting unset (the default
// applies).
std::optional<double> positive_speed(const std::optional<double>& v) {
    // NaN fails the comparison as well and so counts as unset; 40 is kept, while 0 and -5 are
    // dropped.
    if (v && *v > 0) return v;
    return std::nullopt;
}

// A new project answers with an empty list, the same shape as the issues reply of a load, so the
// caller can treat both alike.
Result<std::string> new_project(const Services& services, SharedProject& shared) {
    (void)install_project(services, shared, create_default_project(), InstallKind::New);
    return std::string("[]");
}

Result<std::string> load_project(const Services& services, SharedProject& shared, std::string path) {
    auto loaded = load_project_file(services, shared, std::move(path), RememberPath::Yes);
    if (!loaded) return Err(json_string(loaded.error()));
    // Connectivity issues do not fail the load: they travel in a successful reply, and only a file
    // that could not be loaded gives an error.
    return issues_reply(*loaded);
}

// A full replacement of the editable settings, not a patch. A speed left out clears the stored one
// instead of keeping it, so a caller that changes only the name must send the current speeds
// along.
struct MetadataChange {
    std::string name;
    Scale scale;
    LengthUnit unit;
    SpeedUnit speed_unit;
    std::optional<double> auto_speed;
    std::optional<double> diverging_speed;
};

// The update event is sent while the lock is still held, so events leave in the order of the
// changes. Its result is ignored: the change stands even if the page could not be told.
Result<std::string> update_project_metadata(Shell& shell, SharedProject& shared, MetadataChange change) {
    auto project = shared.lock();
    // Has to come before the first assignment below, or undo would bring back the new values. It
    // is taken even when the settings turn out equal.
    push_undo_snapshot(*project, "history.update_project_settings");
    ProjectMetadata& m = project->metadata;
    m.name = std::move(change.name);
    m.scale = change.scale;
    m.unit = change.unit;
    m.speed_unit = change.speed_unit;
    m.auto_speed = positive_speed(change.auto_speed);
    m.diverging_speed = positive_speed(change.diverging_speed);
    project->dirty = true;
    (void)emit_project_metadata_updated(shell, m);
    return std::string("null");
}

Result<std::string> set_floating_locomotives(Shell& shell, SharedProject& shared,
                                             std::vector<FloatingLocomotiveState> list) {
    auto project = shared.lock();
    // Replaces the whole list, so an empty one removes all entries. After the move `list` is
    // spent, which is why the event is built from the stored copy. No undo snapshot is taken here.
    project->floating_locomotives = std::move(list);
    (void)emit_project_update(shell, "floating_locomotives", to_json_value(project->floating_locomotives));
    project->dirty = true;
    return std::string("null");
}

// ---------------------------------------------------------------- wrappers

template <class F>
CommandBody with_shared_project(F body) {
    // The body is captured by value because the returned command outlives this call.
    return [body](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        return body(ctx, **shared);
    };
}

// Like the wrapper above, but a missing recent-projects state also ends the command before the
// body runs. The project state is looked up first, so its error wins when both are missing.
template <class F>
CommandBody with_project_and_recents(F body) {
    return [body](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto recents = ctx.state<RecentProjects>(kRecentsState);
        if (!recents) return Err(recents.error());
        return body(ctx, **shared, **recents);
    };
}

}  // namespace

// Holds the project lock from the choice of target to the end, file write included. Nothing can
// therefore change the project between writing its text and clearing the dirty flag, but other
// users of the lock wait for the disk. Each failure returns before the autosave, path, dirty flag
// or recent list is touched, so a failed save can simply be repeated.
Result<std::string> save_project_command(const Services& services, SharedProject& shared,
                                         const std::optional<std::string>& path, FileSystemCalls& fs) {
    auto project = shared.lock();
    // A given path wins over the stored one, which makes this both "save" and "save as". Only an
    // absent path falls back to the project's own; an empty text counts as given.
    const std::optional<std::string> target = path ? path : project->file_path;
    if (!target) return Err(json_string("PATH_REQUIRED"));
    std::string text;
    text.reserve(128);
    if (auto written = write_project_json_pretty(*project, text); !written) return Err(json_string(written.error()));
    if (auto saved = save_file_replacing(*target, text, fs); !saved) return Err(json_string(saved.error()));
    // Only now may the autosave go: until the file has been written, it may be the only stored
    // copy of the changes.
    services.host().remove_current_autosave();
    // The target becomes the project's file, so after saving a copy under a new name, the next
    // save without a path writes to that new file.
    project->file_path = *target;
    project->dirty = false;
    services.host().remember_recent(*target);
    return std::string("null");
}

// Loads through the same function as load_project but with RememberPath::No. The file opened is
// the one listed by the example shelf; no path is built from the name.
Result<std::string> open_example_command(const Services& services, SharedProject& shared,
                                         const std::optional<std::filesystem::path>& examples_folder,
                                         std::string_view name) {
    // One error serves both a missing examples folder and a name that is not found, so the caller
    // cannot tell them apart.
    auto unknown = [&] { return Err(json_string("unknown example: " + std::string(name))); };
    if (!examples_folder) return unknown();
    // Kept in a local that lives to the end of the function, because `example` is a pointer
    // obtained from this list and is still used for the load.
    const std::vector<ExampleGroup> groups = services.example_shelf().groups(*examples_folder);
    const ExampleProject* example = find_example(groups, name);
    if (!example) return unknown();
    // The path's own bytes: a lossy text could name another file, or none.
    auto loaded = load_project_file(services, shared, example->path.string(), RememberPath::No);
    if (!loaded) return Err(json_string(loaded.error()));
    return issues_reply(*loaded);
}

void register_project_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("new_project", with_project_and_recents([](CommandContext& ctx, SharedProject& shared,
                                                                    RecentProjects&) {
                             return new_project(ctx.services(), shared);
                         }));
    (void)dispatcher.add("load_project", with_project_and_recents([](CommandContext& ctx, SharedProject& shared,
                                                                     RecentProjects&) -> Result<std::string> {
                             auto path = ctx.arg<std::string>("path");
                             if (!path) return Err(path.error());
                             return load_project(ctx.services(), shared, std::move(*path));
                         }));
    (void)dispatcher.add("open_example", with_project_and_recents([](CommandContext& ctx, SharedProject& shared,
                                                                     RecentProjects&) -> Result<std::string> {
                             auto name = ctx.arg<std::string>("name");
                             if (!name) return Err(name.error());
                             // Looked up on each call, so a changed language takes effect with the
                             // next example opened.
                             const std::uint8_t language = current_language(ctx.shell());
                             return open_example_command(ctx.services(), shared, example_projects_dir(language), *name);
                         }));
    (void)dispatcher.add("save_project", with_project_and_recents([](CommandContext& ctx, SharedProject& shared,
                                                                     RecentProjects&) -> Result<std::string> {
                             // Two layers: the outer result fails on a malformed argument, while
                             // the inner optional is empty when no path was sent. The body gets
                             // the inner one.
                             auto path = ctx.optional_arg<std::string>("path");
                             if (!path) return Err(path.error());
                             return save_project_command(ctx.services(), shared, *path);
                         }));
    (void)dispatcher.add("get_current_project_path",
                         with_shared_project([](CommandContext&, SharedProject& shared) -> Result<std::string> {
                             // The lambda returns by value, so the caller gets a copy and the JSON
                             // is written without touching the live project. The other reads below
                             // follow the same pattern.
                             auto path = shared.with([](Project& p) { return p.file_path; });
                             return to_json(path);
                         }));
    (void)dispatcher.add("get_project_metadata",
                         with_shared_project([](CommandContext&, SharedProject& shared) -> Result<std::string> {
                             auto metadata = shared.with([](Project& p) { return p.metadata; });
                             return to_json(metadata);
                         }));
    (void)dispatcher.add("update_project_metadata",
                         with_shared_project([](CommandContext& ctx, SharedProject& shared) -> Result<std::string> {
                             // Arguments are read one by one and the first bad one ends the
                             // command. The body runs, and takes its undo snapshot, only when all
                             // six have been read.
                             auto name = ctx.arg<std::string>("name");
                             if (!name) return Err(name.error());
                             auto scale = ctx.arg<Scale>("scale");
                             if (!scale) return Err(scale.error());
                             auto unit = ctx.arg<LengthUnit>("unit");
                             if (!unit) return Err(unit.error());
                             auto speed_unit = ctx.arg<SpeedUnit>("speedUnit");
                             if (!speed_unit) return Err(speed_unit.error());
                             auto auto_speed = ctx.optional_arg<double>("autoSpeed");
                             if (!auto_speed) return Err(auto_speed.error());
                             auto diverging = ctx.optional_arg<double>("divergingSpeed");
                             if (!diverging) return Err(diverging.error());
                             return update_project_metadata(
                                 ctx.shell(), shared,
                                 MetadataChange{std::move(*name), *scale, *unit, *speed_unit, *auto_speed, *diverging});
                         }));
    (void)dispatcher.add("get_camera_state",
                         with_shared_project([](CommandContext&, SharedProject& shared) -> Result<std::string> {
                             auto camera = shared.with([](Project& p) { return p.camera_state; });
                             return to_json(camera);
                         }));
    (void)dispatcher.add("set_camera_state",
                         with_shared_project([](CommandContext& ctx, SharedProject& shared) -> Result<std::string> {
                             auto camera = ctx.arg<CameraState>("cameraState");
                             if (!camera) return Err(camera.error());
                             // A camera that parses can still hold values outside the allowed
                             // range. The check comes before the lock, and the refusal is worded
                             // as an invalid argument.
                             if (auto why = camera_state_out_of_range(*camera))
                                 return Err(json_string(invalid_args_error("cameraState", "set_camera_state", *why)));
                             // Moving the camera marks the project dirty but adds no undo step and
                             // sends no event.
                             auto project = shared.lock();
                             project->camera_state = *camera;
                             project->dirty = true;
                             return std::string("null");
                         }));
    (void)dispatcher.add("get_floating_locomotives",
                         with_shared_project([](CommandContext&, SharedProject& shared) -> Result<std::string> {
                             auto list = shared.with([](Project& p) { return p.floating_locomotives; });
                             return to_json(list);
                         }));
    (void)dispatcher.add("set_floating_locomotives",
                         with_shared_project([](CommandContext& ctx, SharedProject& shared) -> Result<std::string> {
                             auto list = ctx.arg<std::vector<FloatingLocomotiveState>>("floatingLocomotives");
                             if (!list) return Err(list.error());
                             return set_floating_locomotives(ctx.shell(), shared, std::move(*list));
                         }));
    (void)dispatcher.add("get_auto_speeds",
                         with_shared_project([](CommandContext&, SharedProject& shared) -> Result<std::string> {
                             // The whole computation runs inside the callback because it reads the
                             // project itself; only the finished speeds leave it.
                             AutoSpeeds speeds = shared.with([](Project& p) { return compute_auto_speeds(p); });
                             return to_json(speeds);
                         }));
    (void)dispatcher.add("clear_recent_projects",
                         with_project_and_recents([](CommandContext& ctx, SharedProject&,
                                                     RecentProjects&) -> Result<std::string> {
                             // Clearing goes through the host, and the open project is neither
                             // locked nor changed.
                             ctx.services().host().clear_recent();
                             return std::string("null");
                         }));
}

}  // namespace ferrovanta
