/*
 * Turns calls on the command station into queued orders and hands the stored state back to
 * callers. An order method logs the call, drops it if the address is out of range, and otherwise
 * passes a message or a function order to lenz_push_order. The worker runs on the same
 * LenzStation, whose queues, interface address and track power each have a mutex of their own. The
 * builder ties these together: it makes the station, starts the worker on it and wraps both in a
 * LenzCommandStation.
 */
#include "stations/lenz/lenz_station.h"

#include <utility>

#include "logger/logger.h"
#include "stations/lenz/lenz_messages.h"
#include "stations/lenz/lenz_worker.h"

namespace ferrovanta::lenz {

namespace {

const LenzConfig& lenz_config(const CommandStationConfig& config) { return std::get<LenzConfig>(config.kind); }

}  // namespace

// The port and address are read from this->config, since the parameter has already been moved into
// the base class. The configuration must be of the Lenz kind, because std::get has no fallback for
// another.
LenzStation::LenzStation(CommandStationConfig config, Clock& clock, std::optional<SensorEventSender> events,
                         DriverTiming timing, LenzOpener opener, std::shared_ptr<Log> log)
    : DriverState(std::move(config), clock, std::move(events), timing, std::move(log)),
      serial_port(lenz_config(this->config).serial_port),
      xpressnet_address(lenz_config(this->config).xpressnet_address),
      opener_(std::move(opener)) {}

std::optional<std::uint8_t> LenzStation::interface_address() const {
    std::lock_guard lock(address_mutex_);
    return interface_address_;
}

void LenzStation::set_interface_address(std::optional<std::uint8_t> address) {
    std::lock_guard lock(address_mutex_);
    interface_address_ = address;
}

std::optional<TrackPowerState> LenzStation::track_power() const {
    std::lock_guard lock(power_mutex_);
    return track_power_;
}

// Reads and replaces under one lock, so when two callers store a new state at once, just one of
// them gets the earlier value back.
std::optional<TrackPowerState> LenzStation::exchange_track_power(std::optional<TrackPowerState> power) {
    std::lock_guard lock(power_mutex_);
    return std::exchange(track_power_, power);
}

void lenz_push_order(LenzStation& station, LenzOrder order) {
    // Nothing would send it before the queues are emptied on going offline;
    // dropping it here also keeps the queue bounded.
    if (station.status() == ConnectionStatus::Offline) return;
    station.with_queues([&](LenzQueues& q) { q.priority.push_back(std::move(order)); });
}

// Logged before queueing, so the entry appears even when the station is Offline and the order is
// dropped.
void LenzCommandStation::set_power(PowerOrder order) const {
    station().log->info("log.lenz.track_power", {{"state", order == PowerOrder::On ? "ON" : "OFF"}}, kLenzLogSource);
    lenz_push_order(*station_, Send{power_message(order), ExpectNothing{}});
}

void LenzCommandStation::drive_locomotive(std::uint16_t address, std::uint8_t speed, DriveDirection direction,
                                          std::uint16_t speed_steps) const {
    station().log->info("log.lenz.loco_drive",
                        {{"address", std::to_string(address)},
                         {"speed", std::to_string(speed)},
                         {"direction", direction == DriveDirection::Forward ? "FWD" : "REV"}},
                        kLenzLogSource);
    // Beyond the DCC range the address bytes would reach another locomotive.
    if (address > kMaxLocomotiveAddress) return;
    lenz_push_order(*station_, Send{drive_message(address, speed, direction, speed_steps), ExpectNothing{}});
}

void LenzCommandStation::set_function(std::uint16_t address, std::uint8_t index, FunctionValue value) const {
    station().log->info("log.lenz.loco_function",
                        {{"address", std::to_string(address)},
                         {"index", std::to_string(index)},
                         {"value", std::string(function_value_name(value))}},
                        kLenzLogSource);
    if (address > kMaxLocomotiveAddress) return;
    // Queued as a function rather than a message, because one command writes a whole group: F2
    // cannot be set without also stating F0, F1, F3 and F4.
    lenz_push_order(*station_, SetFunction{index, value, address});
}

void LenzCommandStation::set_turnout(std::uint16_t address, std::uint32_t output, TurnoutOrder order) const {
    station().log->info("log.lenz.set_turnout",
                        {{"address", std::to_string(address)},
                         {"output", output == 0 ? "1" : "2"},
                         {"activate", order == TurnoutOrder::Activate ? "ACTIVATE" : "DEACTIVATE"}},
                        kLenzLogSource);
    auto message = turnout_message(address, output, order);
    // An address such as 0 or 1025 gives no message: the call has been logged, but nothing is
    // queued.
    if (!message) return;
    lenz_push_order(*station_, Send{std::move(*message), ExpectNothing{}});
}

std::map<std::string, TrackPowerState> LenzCommandStation::track_powers() const {
    // A stored state is reported only while Online; otherwise, or while none is known, the map is
    // empty.
    if (station_->status() != ConnectionStatus::Online) return {};
    const auto power = station_->track_power();
    if (!power) return {};
    return {{station_->id(), *power}};
}

std::map<std::string, std::optional<std::uint8_t>> LenzCommandStation::interface_addresses() const {
    // Unlike track_powers, the map returned here has its entry in every case; the address in it
    // stays empty unless the station is Online and has one stored.
    std::optional<std::uint8_t> address;
    if (station_->status() == ConnectionStatus::Online) address = station_->interface_address();
    return {{station_->id(), address}};
}

std::uint16_t LenzCommandStation::max_accessory_address() const { return kMaxTurnoutAddress; }

StationBuilder lenz_station_builder(LenzOpenerFactory openers) {
    if (!openers) {
        // The port name is captured by value, as the opener runs later, when open_transport is
        // called.
        openers = [](const std::string& port) -> LenzOpener { return [port] { return open_lenz_serial(port); }; };
    }
    return [openers = std::move(openers)](const CommandStationConfig& config,
                                          const StationContext& context) -> Result<std::unique_ptr<DriverStation>> {
        // Shared by the worker's function and the LenzCommandStation, so the station lives until
        // the last of them lets go. The factory is asked for the opener once per station.
        auto station = std::make_shared<LenzStation>(config, context.clock, context.events, context.timing,
                                                     openers(lenz_config(config).serial_port), context.log);
        auto worker = start_station_worker(
            *station, [station](std::stop_token stop) { lenz_worker(station, stop); }, context);
        if (!worker) return Err(std::move(worker).error());
        return std::unique_ptr<DriverStation>(std::make_unique<LenzCommandStation>(station, std::move(*worker)));
    };
}

}  // namespace ferrovanta::lenz
