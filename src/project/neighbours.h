#pragma once
// What reading and loading a project ask of the subsystems around it: the
// derived network data, the connectivity audit, simulated sensors, the station
// drivers, the travels a mode change cancels, and on the shell's side the page's listener, the autosave copy, the
// recent projects, the title and the menu.
//
// Each operation has a harmless default so that the project works on its own
// (tests, tools); the subsystems install the real ones at start-up with
// set_project_neighbours, and tests install recording doubles.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "infra/connectivity_issue.h"
#include "infra/event_listener.h"
#include "project/hardware_config.h"
#include "stations/command_station.h"
#include "stations/driver_station.h"

namespace ferrovanta {

class Shell;
struct Infrastructure;
struct Project;

class ProjectNeighbours {
public:
    virtual ~ProjectNeighbours() = default;

    // `recompute_infrastructure`: rebuilds every derived index of the network
    // from its saved records and the catalogue. Default: nothing.
    virtual void recompute_infrastructure(Infrastructure& infra);
    // `simulate_sensors_from_trains`: in Simulation, sensors follow the trains.
    // Default: nothing.
    virtual void simulate_sensors_from_trains(Project& project);
    // `check_connectivity`: ends and block limits naming ports the pieces do
    // not have. Default: no issue.
    virtual std::vector<ConnectivityIssue> check_connectivity(const Infrastructure& infra);
    // `stop_and_cancel_travel`: ends the train's active travel (releasing what
    // it holds and telling the page), queues a stop in Normal mode and sets the
    // train's target speed to 0. Called under the project lock. Default: the
    // supervisor's record of the travel goes; no reservation exists to release.
    virtual void stop_and_cancel_travel(Project& project, std::uint32_t train_id);
    // The builders of the station kinds that have drivers, which a restart
    // uses. Default: none, so every kind keeps the null station.
    virtual const StationKinds& station_kinds();

    // The page's listener, built from the shell. Default: the do-nothing one.
    virtual std::shared_ptr<EventListener> page_event_listener(Shell& shell);
    // `remove_current_autosave`, when the autosave state is registered.
    // Called under the project lock. Default: nothing.
    virtual void remove_current_autosave(Shell& shell);
    // After a load, under the project lock: takes the recent-projects lock,
    // puts `remembered_path` first and saves the list when one is given, sets
    // the window title from the project's path and dirty flag, rebuilds the
    // menu with the project's undo and redo labels, and releases the
    // recent-projects lock. Failures are dropped. Default: nothing.
    virtual void refresh_recent_title_and_menu(Shell& shell, const Project& project,
                                               const std::optional<std::string>& remembered_path);
};

// The installed neighbours (the defaults until something is installed).
std::shared_ptr<ProjectNeighbours> project_neighbours();
// Installs `n` (null: the defaults again) and returns the previous ones.
std::shared_ptr<ProjectNeighbours> set_project_neighbours(std::shared_ptr<ProjectNeighbours> n);

// Installs neighbours for the life of a scope (tests).
class ScopedProjectNeighbours {
public:
    explicit ScopedProjectNeighbours(std::shared_ptr<ProjectNeighbours> n)
        : previous_(set_project_neighbours(std::move(n))) {}
    ~ScopedProjectNeighbours() { set_project_neighbours(std::move(previous_)); }
    ScopedProjectNeighbours(const ScopedProjectNeighbours&) = delete;
    ScopedProjectNeighbours& operator=(const ScopedProjectNeighbours&) = delete;

private:
    std::shared_ptr<ProjectNeighbours> previous_;
};

}  // namespace ferrovanta
