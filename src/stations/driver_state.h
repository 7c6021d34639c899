#pragma once
// What every command-station driver keeps, shared between its station object
// and its worker thread: the configured station, its timing, when it was made
// and when it last heard from its device, the stop flag and the sender for
// sensor changes. Each driver adds its own state in a subclass.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "common/clock.h"
#include "logger/logger.h"
#include "project/hardware_config.h"
#include "stations/command_station.h"
#include "stations/sensor_event.h"

namespace ferrovanta {

// Fields rather than constants so that tests can shorten them.
struct DriverTiming {
    std::chrono::milliseconds period{1000};   // how often the worker polls its device
    std::chrono::milliseconds timeout{3000};  // silence after which the station is offline
};

class DriverState {
public:
    // `clock` must outlive the state; the program's is the system clock.
    // `log` null: a log of the state's own.
    DriverState(CommandStationConfig config, Clock& clock, std::optional<SensorEventSender> events,
                DriverTiming timing = {}, std::shared_ptr<Log> log = nullptr);
    virtual ~DriverState() = default;
    DriverState(const DriverState&) = delete;
    DriverState& operator=(const DriverState&) = delete;

    const std::string& id() const { return config.id; }

    // Called by the worker on every reception from the device.
    void mark_received();
    std::optional<std::chrono::steady_clock::time_point> last_received() const;
    // The status now, by the clock of the state.
    ConnectionStatus status() const;

    void request_stop() { stop_.request_stop(); }
    bool stop_requested() const { return stop_.stop_requested(); }
    std::stop_token stop_token() const { return stop_.get_token(); }
    std::stop_source stop_source() const { return stop_; }

    const CommandStationConfig config;  // id and address, as configured
    Clock& clock;
    const DriverTiming timing;
    const std::chrono::steady_clock::time_point created;
    // None when the program has no hardware event channel: the driver then
    // reports no sensor changes and asks its device for none.
    const std::optional<SensorEventSender> events;
    // Where the driver logs: the log of the project it runs for.
    const std::shared_ptr<Log> log;

private:
    mutable std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> last_received_;
    std::stop_source stop_;
};

// Online while the last reception is younger than the timeout; before any
// reception, Connecting until the timeout has passed since creation; Offline
// otherwise. Exactly the timeout is already Offline; a `now` before the
// instant it is compared with counts as no time at all.
ConnectionStatus connection_status(const DriverState& state, std::chrono::steady_clock::time_point now);

}  // namespace ferrovanta
