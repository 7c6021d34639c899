#pragma once
// Waiting for the sensor events a driver or listener sends on its channel.

#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include "stations/sensor_event.h"

namespace ferrovanta::testing {

// The first `n` events, or those that came before `ceiling` ran out.
inline std::vector<SensorEvent> take_sensor_events(SensorEventReceiver& receiver, std::size_t n,
                                                   std::chrono::milliseconds ceiling) {
    std::vector<SensorEvent> out;
    const auto end = std::chrono::steady_clock::now() + ceiling;
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
        if (auto e = receiver.try_receive()) {
            out.push_back(*e);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return out;
}

// True when nothing more has arrived after `quiet`.
inline bool no_more_sensor_events(SensorEventReceiver& receiver, std::chrono::milliseconds quiet) {
    std::this_thread::sleep_for(quiet);
    return !receiver.try_receive();
}

}  // namespace ferrovanta::testing
