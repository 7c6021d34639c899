#pragma once
// The program's neighbours of the project: what loading a project asks of the
// shell (the page's listener, the autosave copy, the recent list, the window
// title and the menu); the other subsystems' operations join here as they
// come, the defaults serving until then.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "project/neighbours.h"

namespace ferrovanta {

class RecentProjects;

class AppNeighbours : public ProjectNeighbours {
public:
    AppNeighbours();

    // The program's drivers; stations get the hardware event sender once the
    // start-up has made the channel.
    const StationKinds& station_kinds() override;
    // The port-link map for now; the rest of the derived data joins as its
    // subsystems come.
    void recompute_infrastructure(Infrastructure& infra) override;
    std::shared_ptr<EventListener> page_event_listener(Shell& shell) override;
    void remove_current_autosave(Shell& shell) override;
    void refresh_recent_title_and_menu(Shell& shell, const Project& project,
                                       const std::optional<std::string>& remembered_path) override;

private:
    std::mutex mutex_;
    StationKinds kinds_;
    bool has_sender_ = false;
};

// After the project's path or dirty flag changed, under the project lock: the
// title, then under the recent-projects lock `remember` put first and the list
// saved (when given), and the menu rebuilt with the project's undo and redo
// labels. Without a recent list (`recents` null) the menu lists none.
void refresh_title_recent_and_menu(Shell& shell, RecentProjects* recents, const Project& project,
                                   const std::optional<std::string>& remember);

// Installed by the program's start-up (tests install their own doubles).
void install_app_neighbours();

}  // namespace ferrovanta
