/*
 * Default bodies that pass the project's parts on to the free functions.
 */
#include "services/neighbours.h"

#include "network/blocks.h"
#include "network/simulated_sensors.h"
#include "project/project.h"
#include "supervisor/project_travels.h"

namespace ferrovanta {

void ProjectNeighbours::recompute_infrastructure(Project& project) {
    // The qualified name reaches the free function; unqualified, it would find this member
    // instead. The callback rebuilds routes and travels.
    ferrovanta::recompute_infrastructure(project.infra, *project.listener, *project.log,
                                         [&](Infrastructure&) { rebuild_routes_and_travels(project); });
}
void ProjectNeighbours::simulate_sensors_from_trains(Project& project) {
    ferrovanta::simulate_sensors_from_trains(project);
}
const StationKinds& ProjectNeighbours::station_kinds() {
    // Built on the first call and shared afterwards, so the reference stays valid.
    static const StationKinds none;
    return none;
}

}  // namespace ferrovanta
