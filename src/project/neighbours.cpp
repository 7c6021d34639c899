#include "project/neighbours.h"

#include <mutex>

#include "project/project.h"

namespace ferrovanta {

void ProjectNeighbours::recompute_infrastructure(Infrastructure&) {}
void ProjectNeighbours::simulate_sensors_from_trains(Project&) {}
std::vector<ConnectivityIssue> ProjectNeighbours::check_connectivity(const Infrastructure&) { return {}; }
void ProjectNeighbours::stop_and_cancel_travel(Project& project, std::uint32_t train_id) {
    // `erase` returns 0 when the train had no travel, so a repeated call reports no second
    // removal; the stop below is still queued.
    if (project.supervisor.active_travels.erase(train_id) > 0) project.infra.listener->active_travel_removed(train_id);
    if (project.mode == ExecutionMode::Normal) project.pending_commands.push_back(SetTrainSpeed{train_id, 0.0});
    if (Train* train = project.trains.get(train_id)) train->target_speed = 0.0;
}
const StationKinds& ProjectNeighbours::station_kinds() {
    // Static because the caller gets a reference that must outlive the call.
    static const StationKinds none;
    return none;
}
std::shared_ptr<EventListener> ProjectNeighbours::page_event_listener(Shell&) { return null_event_listener(); }
void ProjectNeighbours::remove_current_autosave(Shell&) {}
void ProjectNeighbours::refresh_recent_title_and_menu(Shell&, const Project&, const std::optional<std::string>&) {}

namespace {
std::mutex g_mutex;
// Both callers hold `g_mutex` while using this reference.
std::shared_ptr<ProjectNeighbours>& installed() {
    static std::shared_ptr<ProjectNeighbours> n = std::make_shared<ProjectNeighbours>();
    return n;
}
}  // namespace

std::shared_ptr<ProjectNeighbours> project_neighbours() {
    std::lock_guard lock(g_mutex);
    // The copy made under the lock keeps the instance alive for its caller even if another is
    // installed meanwhile.
    return installed();
}

std::shared_ptr<ProjectNeighbours> set_project_neighbours(std::shared_ptr<ProjectNeighbours> n) {
    if (!n) n = std::make_shared<ProjectNeighbours>();
    std::lock_guard lock(g_mutex);
    return std::exchange(installed(), std::move(n));
}

}  // namespace ferrovanta
