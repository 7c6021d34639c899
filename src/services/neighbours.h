#pragma once
// What the project asks of the subsystems around it: the derived network data,
// the connectivity audit, simulated sensors, the station drivers and the
// travels a mode change cancels. One instance lives in the back end's Services
// (services/services.h); the program's own is AppNeighbours, tests pass
// recording doubles.
//
// Each operation has a harmless default so that the project works on its own
// (tests, tools). A subsystem adds an operation here with its default body and
// overrides it in AppNeighbours, which calls the subsystem's code.

#include <cstdint>
#include <memory>
#include <vector>

#include "infra/connectivity_issue.h"
#include "project/hardware_config.h"
#include "stations/command_station.h"
#include "stations/driver_station.h"

namespace ferrovanta {

class EventListener;
class Log;
struct Infrastructure;
struct Project;

class ProjectNeighbours {
public:
    virtual ~ProjectNeighbours() = default;

    // `recompute_infrastructure`: rebuilds every derived index of the network
    // from its saved records and the catalogue, reporting to `listener`; the
    // routes through `rebuild_routes`. Default: the network's own rebuild.
    virtual void recompute_infrastructure(Infrastructure& infra, EventListener& listener, Log& log);
    // `rebuild_routes`: the routes between block ends, after a change that can
    // move a block's track path. Default: nothing.
    virtual void rebuild_routes(Infrastructure& infra, EventListener& listener);
    // `simulate_sensors_from_trains`: in Simulation, sensors follow the trains.
    // Default: the network's own pass (network/simulated_sensors.h).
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
};

}  // namespace ferrovanta
