#pragma once
// The program's neighbours of the project: where the subsystems plug their
// real operations in (the defaults of ProjectNeighbours serve until they come).

#include <optional>

#include "services/neighbours.h"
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

private:
    StationKinds kinds_;
};

}  // namespace ferrovanta
