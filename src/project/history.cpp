#include "project/history.h"

#include <algorithm>
#include <utility>

#include "logger/logger.h"
#include "project/install.h"
#include "services/neighbours.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/shared_project.h"

namespace ferrovanta {

namespace {

// The compact text, or "" when the project cannot be written: an empty entry
// on a stack restores nothing later.
std::string snapshot_of(const Project& project) {
    std::string text;
    text.reserve(128);
    if (!write_project_json_compact(project, text)) return {};
    // Up to 50 of these stay in memory; growth by doubling can leave half of
    // a large layout's buffer unused.
    text.shrink_to_fit();
    return text;
}

enum class Direction { Undo, Redo };

bool step(ProjectNeighbours& neighbours, SharedProject& shared, Direction direction) {
    auto project = shared.lock();
    auto& from = direction == Direction::Undo ? project->undo_stack : project->redo_stack;
    auto& to = direction == Direction::Undo ? project->redo_stack : project->undo_stack;
    if (from.empty()) return false;

    HistoryEntry entry = std::move(from.back());
    from.pop_back();
    // No bound here: the two stacks together never exceed kUndoLimit.
    to.push_back(HistoryEntry{snapshot_of(*project), entry.label});

    if (auto restored = restore_project_snapshot(neighbours, *project, entry.snapshot); !restored) {
        log_message(Severity::Error,
                    std::string(direction == Direction::Undo ? "The undo" : "The redo") +
                        " snapshot could not be read: " + restored.error(),
                    "Project");
    }
    project->dirty = true;
    return true;
}

}  // namespace

bool is_undo_label(std::string_view label) {
    return std::find(kUndoLabels.begin(), kUndoLabels.end(), label) != kUndoLabels.end();
}

std::optional<std::string> top_label(const std::vector<HistoryEntry>& stack) {
    if (stack.empty()) return std::nullopt;
    return stack.back().label;
}

void push_undo_snapshot(Project& project, std::string_view label) {
    std::string text = snapshot_of(project);
    if (text.empty()) return;
    project.undo_stack.push_back(HistoryEntry{std::move(text), std::string(label)});
    if (project.undo_stack.size() > kUndoLimit) project.undo_stack.erase(project.undo_stack.begin());
    project.redo_stack.clear();
}

bool undo(ProjectNeighbours& neighbours, SharedProject& shared) { return step(neighbours, shared, Direction::Undo); }
bool redo(ProjectNeighbours& neighbours, SharedProject& shared) { return step(neighbours, shared, Direction::Redo); }

Result<void> restore_project_snapshot(ProjectNeighbours& neighbours, Project& project, std::string_view snapshot) {
    auto read = read_project_str(snapshot);
    if (!read) return Err(std::move(read).error());

    // The camera follows the user, not the edits: it stays where it is.
    std::optional<CameraState> camera = std::move(project.camera_state);
    project.document() = std::move(read->document());
    project.camera_state = std::move(camera);

    // The rebuild of every install. Its reports reach the page, which also
    // reads its whole mirror again after the step.
    reload_track_catalog(project);
    (void)resolve_track_definitions(project.infra);
    rebuild_derived_data(neighbours, project);
    // Also when mode and hardware are unchanged: the connection starts afresh.
    restart_command_station(neighbours, project);
    return {};
}

}  // namespace ferrovanta
