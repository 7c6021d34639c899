#pragma once
// Undo and redo by whole-project snapshots. Every editing command records the
// project's compact text under the translation key of its action before it
// changes anything; undo puts the newest recorded state back and records the
// state it replaces for redo, and redo does the reverse. The stacks live in the
// Project (newest last), only in memory, and go with the project when another
// one replaces it.
//
// An editing command, holding the project lock:
//
//   push_undo_snapshot(*project, "history.add_track");
//   ... change the project ...
//   project->dirty = true;
//
// The title and the Edit menu follow after the command (refresh_host).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "project/history_entry.h"

namespace ferrovanta {

class ProjectNeighbours;
class SharedProject;
struct Project;

// Steps kept on the undo stack; a push beyond it forgets the oldest step.
inline constexpr std::size_t kUndoLimit = 50;

// The label keys of the editing actions, which name the steps in the Edit menu.
inline constexpr std::array<std::string_view, 43> kUndoLabels = {
    "history.add_block",
    "history.add_locomotive",
    "history.add_scenery",
    "history.add_sensor",
    "history.add_track",
    "history.assign_locomotive",
    "history.configure_actuator",
    "history.connect_tracks",
    "history.create_ramp",
    "history.create_terrain",
    "history.delete_baseboard",
    "history.delete_block",
    "history.delete_locomotive",
    "history.delete_scenery",
    "history.delete_sensor",
    "history.delete_terrain",
    "history.delete_track",
    "history.disconnect_track",
    "history.disconnect_tracks",
    "history.edit_baseboard",
    "history.edit_flexible_track",
    "history.edit_levels",
    "history.edit_scenery",
    "history.edit_structures",
    "history.edit_train_composition",
    "history.move_scenery",
    "history.move_track",
    "history.remove_locomotive_from_network",
    "history.rename_train",
    "history.sculpt_terrain",
    "history.set_altitude",
    "history.set_real_length",
    "history.set_speed_limit",
    "history.set_train_speed",
    "history.switch_actuator",
    "history.switch_turnout",
    "history.trim_track",
    "history.update_block",
    "history.update_block_name",
    "history.update_hardware",
    "history.update_locomotive",
    "history.update_project_settings",
    "history.update_sensor",
};

bool is_undo_label(std::string_view label);

// Records the project's current state under `label`, forgets the oldest entry
// beyond kUndoLimit and empties the redo stack. The caller holds the project
// lock and afterwards makes its change and marks the project dirty. A project
// that cannot be written records nothing and keeps the redo stack.
void push_undo_snapshot(Project& project, std::string_view label);

// The page's commands, each under the project lock for its whole run: false
// when the stack is empty (nothing else happens). Otherwise the top entry is
// taken, the current state goes to the other stack under its label, the entry
// is restored and the project marked dirty, and the reply is true whatever the
// restore gave; a snapshot that does not read back changes nothing and is
// logged as an Error from "Project".
bool undo(ProjectNeighbours& neighbours, SharedProject& shared);
bool redo(ProjectNeighbours& neighbours, SharedProject& shared);

// Replaces the saved fields of the locked project by those of the snapshot
// (the camera stays: it follows the user, not the edits), then the rebuild of
// every install (catalogue, track definitions, derived data) and a restarted
// command station. The run-time part stays: supervisor, stacks, pending
// commands, file path, dirty flag, last step time and the page's listener. A
// text that does not read leaves the project exactly as it was and returns the
// reader's error. Logs and emits nothing.
Result<void> restore_project_snapshot(ProjectNeighbours& neighbours, Project& project, std::string_view snapshot);

// The label of a stack's newest entry; none when it is empty.
std::optional<std::string> top_label(const std::vector<HistoryEntry>& stack);

}  // namespace ferrovanta
