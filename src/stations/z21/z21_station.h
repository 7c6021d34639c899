#pragma once
// The Z21 command station: orders leave as Z21 LAN frames on the caller's own
// thread, at once; the worker follows the station's state.

#include <cstdint>
#include <memory>
#include <span>

#include "stations/driver_station.h"
#include "stations/z21/z21_state.h"

namespace ferrovanta {

class Z21CommandStation final : public DriverStation {
public:
    Z21CommandStation(std::shared_ptr<Z21StationState> state, StationWorker worker);
    // Logs off from the station; the base then stops the worker.
    ~Z21CommandStation() override;

    void set_power(PowerOrder order) const override;
    void drive_locomotive(std::uint16_t address, std::uint8_t speed, DriveDirection direction,
                          std::uint16_t speed_steps) const override;
    void set_function(std::uint16_t address, std::uint8_t index, FunctionValue value) const override;
    void set_turnout(std::uint16_t address, std::uint32_t output, TurnoutOrder order) const override;

    std::map<std::string, TrackPowerState> track_powers() const override;
    std::map<std::string, std::optional<std::uint8_t>> interface_addresses() const override { return {}; }
    std::optional<std::set<std::uint16_t>> known_locomotive_addresses() const override { return std::nullopt; }
    std::uint16_t max_accessory_address() const override { return 2048; }

private:
    std::shared_ptr<Z21StationState> z21_;
};

// Sends one order frame on the station's socket, making the socket when the
// host is numeric. Failures are logged ("log.z21.bind_failed",
// "log.z21.packet_failed"), never returned: an order is not retried.
void z21_send(Z21StationState& state, std::span<const std::uint8_t> frame);

// The Z21 station with its worker waiting at the gate.
Result<std::unique_ptr<DriverStation>> build_z21_station(const CommandStationConfig& config,
                                                         const StationContext& context);

void register_z21_driver(StationKinds& kinds);

}  // namespace ferrovanta
