#pragma once
// The one interface through which the program drives a digital command
// station, the small types that cross it, and the null station of Simulation
// mode. Releasing a station stops its worker.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ferrovanta {

enum class ConnectionStatus : std::uint8_t { Connecting = 0, Online = 1, Offline = 2 };
enum class TrackPowerState : std::uint8_t { On = 0, Off = 1, ShortCircuit = 2, EmergencyStop = 3 };
enum class FunctionValue : std::uint8_t { On = 0, Off = 1, Toggle = 2 };

// What the orders ask for, spelled out so that a call reads without its
// declaration beside it.
enum class PowerOrder : std::uint8_t { Off = 0, On = 1 };
enum class DriveDirection : std::uint8_t { Reverse = 0, Forward = 1 };
enum class TurnoutOrder : std::uint8_t { Deactivate = 0, Activate = 1 };

// The texts the drivers log for these.
std::string_view function_value_name(FunctionValue value);  // "On", "Off", "Toggle"

class CommandStation {
public:
    virtual ~CommandStation() = default;

    // Orders return at once; trouble is only logged.
    virtual void set_power(PowerOrder order) const = 0;
    // `speed` is already encoded for the decoder's step mode (14, 28 or 128
    // `speed_steps`).
    virtual void drive_locomotive(std::uint16_t address, std::uint8_t speed, DriveDirection direction,
                                  std::uint16_t speed_steps) const = 0;
    // `index` 0 is F0.
    virtual void set_function(std::uint16_t address, std::uint8_t index, FunctionValue value) const = 0;
    // `address` is 1-based.
    virtual void set_turnout(std::uint16_t address, std::uint32_t output, TurnoutOrder order) const = 0;

    // Queries: no side effects, keyed by the configured station id.
    virtual std::map<std::string, ConnectionStatus> station_statuses() const = 0;
    // Only while the station is online and its power state is known.
    virtual std::map<std::string, TrackPowerState> track_powers() const = 0;
    virtual std::map<std::string, std::optional<std::uint8_t>> interface_addresses() const = 0;
    // None: the station keeps no list of its own.
    virtual std::optional<std::set<std::uint16_t>> known_locomotive_addresses() const = 0;
    virtual std::uint16_t max_accessory_address() const = 0;
};

class NullStation : public CommandStation {
public:
    void set_power(PowerOrder) const override {}
    void drive_locomotive(std::uint16_t, std::uint8_t, DriveDirection, std::uint16_t) const override {}
    void set_function(std::uint16_t, std::uint8_t, FunctionValue) const override {}
    void set_turnout(std::uint16_t, std::uint32_t, TurnoutOrder) const override {}
    std::map<std::string, ConnectionStatus> station_statuses() const override { return {}; }
    std::map<std::string, TrackPowerState> track_powers() const override { return {}; }
    std::map<std::string, std::optional<std::uint8_t>> interface_addresses() const override { return {}; }
    std::optional<std::set<std::uint16_t>> known_locomotive_addresses() const override { return std::nullopt; }
    std::uint16_t max_accessory_address() const override { return 2048; }
};

}  // namespace ferrovanta
