/*
 * Applies a requested baseboard change to the project: set_baseboard validates it and takes the
 * undo snapshot, then store_baseboard writes the result and emits the updates.
 */
#include "baseboard/baseboard_edit.h"

#include <utility>

#include "baseboard/baseboard_json.h"
#include "project/history.h"
#include "project/project.h"
#include "scenery/scenery_json.h"

namespace ferrovanta {

void store_baseboard(Project& project, CheckedBaseboard checked) {
    project.baseboard = std::move(checked.baseboard);
    project.listener->emit_update("baseboard", baseboard_to_value(project.baseboard));
    if (!checked.terrain) return;
    std::optional<Terrain>& terrain = project.scenery.terrain;
    // An equal terrain is left in place and not emitted, so a change of margins alone need not
    // send the grid again.
    if (terrain && *terrain == *checked.terrain) return;
    terrain = std::move(checked.terrain);
    emit_terrain(project.scenery, *project.listener);
}

Result<void> set_baseboard(Project& project, const std::optional<Baseboard>& baseboard) {
    if (!baseboard && !project.baseboard) return {};
    auto checked = validate_baseboard(baseboard, project.scenery.terrain);
    if (!checked) return Err(std::move(checked).error());
    // Must come before the store, or undo would bring back the new baseboard.
    push_undo_snapshot(project, baseboard ? "history.edit_baseboard" : "history.delete_baseboard");
    store_baseboard(project, std::move(checked).value());
    project.dirty = true;
    return {};
}

}  // namespace ferrovanta
