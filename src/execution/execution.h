#pragma once
// The execution engine's two workers: the periodic step over the shared
// project and the hardware event loop that applies sensor events to it. Each
// runs until its stop token is raised.

#include <memory>
#include <stop_token>

#include "stations/sensor_event.h"

namespace ferrovanta {

class SharedProject;
struct Project;

// The step itself is not built yet: the worker holds its share of the project
// and waits for its stop.
void execution_step_loop(std::shared_ptr<SharedProject> project, std::stop_token stop);

// One event under the project lock: in Simulation the hardware's events are
// dropped (the trains set the sensors there); every other event is applied
// to the sensor at its address.
void handle_sensor_event(Project& project, const SensorEvent& event);

// Takes every event off the channel, in the order sent, and handles it under
// the project lock, until the stop (or until every sender is gone, then waits
// for the stop).
void sensor_event_loop(SensorEventReceiver events, std::shared_ptr<SharedProject> project, std::stop_token stop);

}  // namespace ferrovanta
