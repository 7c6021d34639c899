#pragma once
// The sensor-node server: TCP clients on port 8051 whose sensor changes go to
// the hardware event channel.

#include "stations/sensor_event.h"

namespace ferrovanta {

// Logs "log.zeno.starting" and returns at once. The server keeps its copy of
// the sender for the life of the process; it does not listen on any port yet.
void start_zeno_listener(SensorEventSender sender);

}  // namespace ferrovanta
