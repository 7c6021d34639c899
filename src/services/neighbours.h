#pragma once
// What the project asks of the subsystems around it: the derived network data,
// simulated sensors and the station drivers. One instance lives in the back
// end's Services (services/services.h); the program's own is AppNeighbours,
// tests pass recording doubles.
//
// Each operation has a harmless default so that the project works on its own
// (tests, tools). A subsystem adds an operation here with its default body and
// overrides it in AppNeighbours, which calls the subsystem's code.

#include <cstdint>
#include <memory>
#include <vector>

#include "project/hardware_config.h"
#include "stations/command_station.h"
#include "stations/driver_station.h"

namespace ferrovanta {

struct Project;

class ProjectNeighbours {
public:
    virtual ~ProjectNeighbours() = default;

    // `recompute_infrastructure`: rebuilds every derived index of the
    // project's network from its saved records and the catalogue, reporting
    // to the project's listener; the routes with the travels carried over
    // (supervisor/project_travels.h). Default: the network's own rebuild.
    virtual void recompute_infrastructure(Project& project);
    // `simulate_sensors_from_trains`: in Simulation, sensors follow the trains.
    // Default: the network's own pass (network/simulated_sensors.h).
    virtual void simulate_sensors_from_trains(Project& project);
    // The builders of the station kinds that have drivers, which a restart
    // uses. Default: none, so every kind keeps the null station.
    virtual const StationKinds& station_kinds();
};

}  // namespace ferrovanta
