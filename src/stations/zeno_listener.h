#pragma once
// The sensor-node server: TCP clients on port 8051 whose sensor changes go to
// the hardware event channel.

#include "stations/sensor_event.h"

namespace ferrovanta {

// Owned by the back end for the life of the program.
class ZenoListener {
public:
    // Logs "log.zeno.starting" and returns at once. It does not listen on any
    // port yet; it keeps its sender so the channel stays open.
    explicit ZenoListener(SensorEventSender sender);
    ZenoListener(const ZenoListener&) = delete;
    ZenoListener& operator=(const ZenoListener&) = delete;

private:
    SensorEventSender sender_;
};

}  // namespace ferrovanta
