#include "services/neighbours.h"

#include "network/blocks.h"
#include "network/simulated_sensors.h"
#include "project/project.h"

namespace ferrovanta {

void ProjectNeighbours::recompute_infrastructure(Infrastructure& infra, EventListener& listener, Log& log) {
    ferrovanta::recompute_infrastructure(infra, listener, log,
                                         [&](Infrastructure& network) { rebuild_routes(network, listener); });
}
void ProjectNeighbours::rebuild_routes(Infrastructure&, EventListener&) {}
void ProjectNeighbours::simulate_sensors_from_trains(Project& project) {
    ferrovanta::simulate_sensors_from_trains(project);
}
std::vector<ConnectivityIssue> ProjectNeighbours::check_connectivity(const Infrastructure&) { return {}; }
void ProjectNeighbours::stop_and_cancel_travel(Project& project, std::uint32_t train_id) {
    if (project.supervisor.active_travels.erase(train_id) > 0) project.listener->active_travel_removed(train_id);
    if (project.mode == ExecutionMode::Normal) project.pending_commands.push_back(SetTrainSpeed{train_id, 0.0});
    if (Train* train = project.trains.get(train_id)) train->target_speed = 0.0;
}
const StationKinds& ProjectNeighbours::station_kinds() {
    static const StationKinds none;
    return none;
}

}  // namespace ferrovanta
