#include "commands/recovery.h"

#include <utility>

#include "app_setup/app_state.h"
#include "commands/dispatcher.h"
#include "commands/project.h"
#include "commands/state_keys.h"
#include "autosave/autosave.h"
#include "project/project_file.h"
#include "recent_projects/recent_projects.h"
#include "project/shared_project.h"
#include "services/services.h"

namespace ferrovanta {

namespace {

Result<std::string> get_auto_reopen_error(CommandContext& ctx) {
    auto state = ctx.state<AutoReopenError>(kAutoReopenErrorState);
    if (!state) return Err(state.error());
    auto taken = (*state)->take();
    if (!taken) return std::string("null");
    return to_json(std::vector<std::string>{std::move(taken->first), std::move(taken->second)});
}

Result<std::string> get_recovery(CommandContext& ctx) {
    auto autosave = ctx.state<AutosaveState>(kAutosaveState);
    if (!autosave) return Err(autosave.error());
    return to_json(read_recovery_info(**autosave));
}

Result<std::string> restore_recovery(CommandContext& ctx) {
    auto shared = ctx.state<SharedProject>(kProjectState);
    if (!shared) return Err(shared.error());
    auto recents = ctx.state<RecentProjects>(kRecentsState);
    if (!recents) return Err(recents.error());
    auto autosave = ctx.state<AutosaveState>(kAutosaveState);
    if (!autosave) return Err(autosave.error());

    std::optional<RecoveryInfo> info = read_recovery_info(**autosave);
    if (!info) return Err(json_string("no project to restore"));
    const std::string copy = (*autosave)->file("previous", ".fvx").string();
    // The load takes its own locks; a failure leaves the copy where it is.
    const Services& services = ctx.services();
    // The log names the project the copy was taken of, not the copy.
    std::string known_as = info->path ? display_path(*info->path) : info->name;
    auto loaded = load_project_file(services, **shared, copy, RememberPath::No, std::move(known_as));
    if (!loaded) return Err(json_string(loaded.error()));
    {
        auto project = (*shared)->lock();
        project->file_path = info->path;
        project->dirty = true;
    }
    if (info->path) services.host().remember_recent(*info->path);
    // The restored work exists nowhere else until it is saved: the copy stays
    // as the current one (the load has just removed the old current copy), so
    // a crash before the next autosave round still finds it.
    keep_recovered_copy_as_current(**autosave);
    return to_json(*loaded);
}

Result<std::string> discard_recovery(CommandContext& ctx) {
    auto autosave = ctx.state<AutosaveState>(kAutosaveState);
    if (!autosave) return Err(autosave.error());
    discard_recovery_files(**autosave);
    return std::string("null");
}

Result<std::string> get_skipped_tracks(CommandContext& ctx) {
    auto shared = ctx.state<SharedProject>(kProjectState);
    if (!shared) return Err(shared.error());
    auto skipped = (*shared)->with([](Project& p) { return std::exchange(p.infra.skipped_tracks, {}); });
    return to_json(skipped);
}

}  // namespace

void register_recovery_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("get_auto_reopen_error", get_auto_reopen_error);
    (void)dispatcher.add("get_recovery", get_recovery);
    (void)dispatcher.add("restore_recovery", restore_recovery);
    (void)dispatcher.add("discard_recovery", discard_recovery);
    (void)dispatcher.add("get_skipped_tracks", get_skipped_tracks);
}

}  // namespace ferrovanta
