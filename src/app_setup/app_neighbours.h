#pragma once
// The program's neighbours of the project: where the subsystems plug their
// real operations in (the defaults of ProjectNeighbours serve until they come).

#include <memory>
#include <optional>

#include "project/neighbours.h"
#include "stations/sensor_event.h"

namespace ferrovanta {

class AppNeighbours : public ProjectNeighbours {
public:
    // `sensor_events`: the channel the station workers will send to.
    explicit AppNeighbours(std::optional<SensorEventSender> sensor_events = std::nullopt)
        : sensor_events_(std::move(sensor_events)) {}

    // The port-link map for now; the rest of the derived data joins as its
    // subsystems come.
    void recompute_infrastructure(Infrastructure& infra) override;

private:
    std::optional<SensorEventSender> sensor_events_;
};

}  // namespace ferrovanta
