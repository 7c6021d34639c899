#pragma once
// The execution engine's two workers: the periodic step that runs the layout
// (station values to the page, train motion, simulated sensors and occupancy,
// the supervisor, orders to the station) and the hardware event loop that
// applies sensor events and, in Auto mode, puts trains where the sensors show
// them. Both work under the project lock and run until their stop token is
// raised or, for the loop, until every sender of the channel is gone.

#include <chrono>
#include <memory>
#include <stop_token>

#include "common/clock.h"
#include "execution/execution_orders.h"
#include "execution/step_count.h"
#include "stations/sensor_event.h"

namespace ferrovanta {

class SharedProject;
struct Project;

inline constexpr auto kExecutionPeriod = std::chrono::milliseconds(50);

// `execution_tick`: one step at `now`, the instant taken before the lock.
void execution_tick(ExecutionLoopState& state, Project& project, Instant now);

// `execution_tick_thread`: steps the shared project, then sleeps 50 ms on
// `clock`, until the stop.
void execution_tick_thread(std::shared_ptr<SharedProject> project, Clock& clock, std::stop_token stop);

// One event under the project lock: in Simulation the hardware's events are
// dropped (the trains set the sensors there); every other event is applied
// to the sensor at its address, and an active sensor in Auto mode corrects
// the trains that reserve its blocks.
void handle_sensor_event(Project& project, const SensorEvent& event);

// `hardware_event_loop`: takes every event off the channel, in the order
// sent, and handles it under the project lock; returns once every sender is
// gone (and the queue is empty) or the stop is raised.
void hardware_event_loop(SensorEventReceiver events, std::shared_ptr<SharedProject> project, std::stop_token stop);

}  // namespace ferrovanta
