#include "app_setup/app_neighbours.h"

#include "event_listener/event_listener.h"
#include "menu/menu.h"
#include "network/connectivity.h"
#include "project/history.h"
#include "project/autosave.h"
#include "project/project.h"
#include "project/recent_projects.h"
#include "shell/native_texts.h"
#include "shell/shell.h"
#include "stations/sensor_event.h"
#include "stations/station_drivers.h"

namespace ferrovanta {

AppNeighbours::AppNeighbours() { register_station_drivers(kinds_); }

const StationKinds& AppNeighbours::station_kinds() {
    std::lock_guard lock(mutex_);
    if (!has_sender_) {
        if (auto sender = global_event_sender()) {
            kinds_.set_event_sender(std::move(sender));
            has_sender_ = true;
        }
    }
    return kinds_;
}

void AppNeighbours::recompute_infrastructure(Infrastructure& infra) { rebuild_port_links(infra); }

std::shared_ptr<EventListener> AppNeighbours::page_event_listener(Shell& shell) {
    return make_shell_event_listener(shell);
}

void AppNeighbours::remove_current_autosave(Shell& shell) {
    if (auto state = shell.states().try_state<AutosaveState>()) ferrovanta::remove_current_autosave(*state);
}

void AppNeighbours::refresh_recent_title_and_menu(Shell& shell, const Project& project,
                                                  const std::optional<std::string>& remembered_path) {
    refresh_title_recent_and_menu(shell, shell.states().try_state<RecentProjects>().get(), project, remembered_path);
}

void refresh_title_recent_and_menu(Shell& shell, RecentProjects* recents, const Project& project,
                                   const std::optional<std::string>& remember) {
    update_window_title(shell, project.file_path, project.dirty);
    std::vector<std::string> paths;
    if (recents) {
        auto list = recents->lock();
        if (remember) {
            add_recent_project(*list, *remember);
            save_recent_projects(*list);
        }
        paths = list->paths;
    }
    build_app_menu(shell, paths, top_label(project.undo_stack), top_label(project.redo_stack));
}

void install_app_neighbours() { (void)set_project_neighbours(std::make_shared<AppNeighbours>()); }

}  // namespace ferrovanta
