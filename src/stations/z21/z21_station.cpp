/*
 * Turns orders into Z21 frames and builds the station with its worker. An order method encodes its
 * frame, logs it and passes it to z21_send, which runs on the caller's thread and reports failures
 * to the log alone. The station and the worker's function share one Z21StationState, through which
 * the power read by the worker reaches track_powers.
 */
#include "stations/z21/z21_station.h"

#include <string>
#include <utility>

#include "logger/logger.h"
#include "stations/byte_list.h"
#include "stations/z21/z21_frames.h"
#include "stations/z21/z21_worker.h"

namespace ferrovanta {

// The base is initialised before z21_, so it gets its copy of the pointer before the parameter is
// moved from.
Z21CommandStation::Z21CommandStation(std::shared_ptr<Z21StationState> state, StationWorker worker)
    : DriverStation(state, std::move(worker)), z21_(std::move(state)) {}

// Runs before the base destructor, so the stop flag is set and the logoff sent while the worker
// may still be running.
Z21CommandStation::~Z21CommandStation() { z21_->stop_with_logoff(); }

void Z21CommandStation::set_power(PowerOrder order) const {
    const auto frame = z21::track_power_frame(order);
    // Logged before sending, so the entry exists even when the send then fails.
    z21_->log->info("log.z21.track_power",
                    {{"state", order == PowerOrder::On ? "ON" : "OFF"}, {"packet", byte_list(frame)}}, kZ21LogSource);
    z21_send(*z21_, frame);
}

void Z21CommandStation::drive_locomotive(std::uint16_t address, std::uint8_t speed, DriveDirection direction,
                                         std::uint16_t speed_steps) const {
    const auto frame = z21::loco_drive_frame(address, speed, direction, speed_steps);
    z21_->log->info("log.z21.loco_drive",
                    {{"address", std::to_string(address)},
                     {"speed", std::to_string(speed)},
                     {"direction", direction == DriveDirection::Forward ? "FWD" : "REV"},
                     {"packet", byte_list(frame)}},
                    kZ21LogSource);
    // Beyond the DCC range the address bytes would name another locomotive.
    if (address > z21::kMaxLocomotiveAddress) return;
    z21_send(*z21_, frame);
}

void Z21CommandStation::set_function(std::uint16_t address, std::uint8_t index, FunctionValue value) const {
    const auto frame = z21::loco_function_frame(address, index, value);
    z21_->log->info("log.z21.loco_function",
                    {{"address", std::to_string(address)},
                     {"index", std::to_string(index)},
                     {"value", std::string(function_value_name(value))},
                     {"packet", byte_list(frame)}},
                    kZ21LogSource);
    // As with driving, an address out of range is logged but its frame is not sent.
    if (address > z21::kMaxLocomotiveAddress) return;
    z21_send(*z21_, frame);
}

// The log names the output by its lowest bit: output 0 is "1" and output 1 is "2".
void Z21CommandStation::set_turnout(std::uint16_t address, std::uint32_t output, TurnoutOrder order) const {
    const auto frame = z21::turnout_frame(address, output, order);
    z21_->log->info("log.z21.set_turnout",
                    {{"address", std::to_string(address)},
                     {"output", (output & 1) ? "2" : "1"},
                     {"activate", order == TurnoutOrder::Activate ? "ACTIVATE" : "DEACTIVATE"},
                     {"packet", byte_list(frame)}},
                    kZ21LogSource);
    z21_send(*z21_, frame);
}

std::map<std::string, TrackPowerState> Z21CommandStation::track_powers() const {
    // A stored power may outlive the connection until the worker clears it, so the status is asked
    // first.
    if (z21_->status() != ConnectionStatus::Online) return {};
    const auto power = z21_->track_power();
    if (!power) return {};
    return {{z21_->id(), *power}};
}

// Uses the socket the worker has made, if there is one, whatever the form of the host. Without
// one, a host that needs a name lookup makes the order fail with a log entry.
void z21_send(Z21StationState& state, std::span<const std::uint8_t> frame) {
    auto socket = state.socket(HostLookup::NumericOnly);
    if (!socket) {
        state.log->error("log.z21.bind_failed", {{"error", socket.error()}}, kZ21LogSource);
        return;
    }
    if (auto sent = (*socket)->send(frame); !sent) {
        state.log->error("log.z21.packet_failed", {{"error", sent.error()}}, kZ21LogSource);
        return;
    }
    // Tells that the socket took the datagram; UDP gives no word of its arrival.
    state.log->debug("log.z21.packet_sent", {}, kZ21LogSource);
}

Result<std::unique_ptr<DriverStation>> build_z21_station(const CommandStationConfig& config,
                                                         const StationContext& context) {
    auto state = std::make_shared<Z21StationState>(config, context.clock, context.events, context.timing, context.log);
    // The lambda holds its own shared pointer, so the state lives as long as the worker's
    // function, even if the station object goes first.
    auto worker = start_station_worker(
        *state, [state](std::stop_token stop) { run_z21_worker(*state, std::move(stop)); }, context);
    if (!worker) return Err(std::move(worker).error());
    return std::unique_ptr<DriverStation>(std::make_unique<Z21CommandStation>(state, std::move(*worker)));
}

void register_z21_driver(StationKinds& kinds) { kinds.add(StationKind::Z21, build_z21_station); }

}  // namespace ferrovanta
