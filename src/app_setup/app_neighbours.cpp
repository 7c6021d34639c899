#include "app_setup/app_neighbours.h"

#include "event_listener/event_listener.h"
#include "menu/menu.h"
#include "project/autosave.h"
#include "project/project.h"
#include "project/recent_projects.h"
#include "shell/native_texts.h"
#include "shell/shell.h"

namespace ferrovanta {

std::shared_ptr<EventListener> AppNeighbours::page_event_listener(Shell& shell) {
    return make_shell_event_listener(shell);
}

void AppNeighbours::remove_current_autosave(Shell& shell) {
    if (auto state = shell.states().try_state<AutosaveState>()) ferrovanta::remove_current_autosave(*state);
}

void AppNeighbours::refresh_recent_title_and_menu(Shell& shell, const Project& project,
                                                           const std::optional<std::string>& remembered_path) {
    std::vector<std::string> paths;
    auto recent = shell.states().try_state<RecentProjects>();
    std::optional<RecentProjects::Guard> list;
    if (recent) {
        list.emplace(recent->lock());
        if (remembered_path) {
            add_recent_project(**list, *remembered_path);
            save_recent_projects(**list);
        }
        paths = (*list)->paths;
    }
    update_window_title(shell, project.file_path, project.dirty);
    std::optional<std::string> undo_label, redo_label;
    if (!project.undo_stack.empty()) undo_label = project.undo_stack.back().label;
    if (!project.redo_stack.empty()) redo_label = project.redo_stack.back().label;
    build_app_menu(shell, paths, undo_label, redo_label);
}

void install_app_neighbours() { (void)set_project_neighbours(std::make_shared<AppNeighbours>()); }

}  // namespace ferrovanta
