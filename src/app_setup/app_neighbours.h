#pragma once
// The program's neighbours of the project: where the subsystems plug their
// real operations in (the defaults of ProjectNeighbours serve until they come).

#include <optional>

#include "project/neighbours.h"
#include "stations/driver_station.h"
#include "stations/sensor_event.h"

namespace ferrovanta {

class AppNeighbours : public ProjectNeighbours {
public:
    // `sensor_events`: the hardware event channel every station built here
    // gets a copy of.
    explicit AppNeighbours(std::optional<SensorEventSender> sensor_events = std::nullopt);

    // The program's drivers.
    const StationKinds& station_kinds() override;
    // The port-link map for now; the rest of the derived data joins as its
    // subsystems come.
    void recompute_infrastructure(Infrastructure& infra) override;

private:
    StationKinds kinds_;
};

}  // namespace ferrovanta
