#pragma once
// The execution engine's two threads: the periodic step over the shared
// project and the hardware event loop that applies sensor events to it.

#include <memory>

#include "stations/sensor_event.h"

namespace ferrovanta {

class SharedProject;

// Thread body for the life of the process. The step itself is not built yet:
// the thread holds its share of the project and waits.
void execution_tick_thread(std::shared_ptr<SharedProject> project);

// Thread body for the life of the process: takes every event off the channel.
// Nothing applies them to the project yet, so they are dropped.
void sensor_event_loop(SensorEventReceiver events, std::shared_ptr<SharedProject> project);

// Blocks the calling thread for good (a worker with nothing to do yet).
[[noreturn]] void park_thread();

}  // namespace ferrovanta
