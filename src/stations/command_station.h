#pragma once
// The one interface through which the program drives a digital command
// station, and the null station of Simulation mode. Releasing a station stops
// its worker.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace ferrovanta {

enum class ConnectionStatus : std::uint8_t { Connecting = 0, Online = 1, Offline = 2 };
enum class TrackPowerState : std::uint8_t { On = 0, Off = 1, ShortCircuit = 2, EmergencyStop = 3 };
enum class FunctionValue : std::uint8_t { On = 0, Off = 1, Toggle = 2 };

class CommandStation {
public:
    virtual ~CommandStation() = default;

    virtual void set_power(bool on) const = 0;
    // `speed` is already encoded for the decoder's step mode.
    virtual void drive_locomotive(std::uint16_t address, std::uint8_t speed, bool forward,
                                  std::uint16_t speed_steps) const = 0;
    virtual void set_function(std::uint16_t address, std::uint8_t index, FunctionValue value) const = 0;
    virtual void set_turnout(std::uint16_t address, std::uint32_t output, bool activate) const = 0;
    virtual std::map<std::string, ConnectionStatus> station_statuses() const = 0;
    virtual std::map<std::string, TrackPowerState> track_powers() const = 0;
    virtual std::map<std::string, std::optional<std::uint8_t>> interface_addresses() const = 0;
    // None: the station keeps no list of its own.
    virtual std::optional<std::set<std::uint16_t>> known_locomotive_addresses() const = 0;
    virtual std::uint16_t max_accessory_address() const = 0;
};

class NullStation : public CommandStation {
public:
    void set_power(bool) const override {}
    void drive_locomotive(std::uint16_t, std::uint8_t, bool, std::uint16_t) const override {}
    void set_function(std::uint16_t, std::uint8_t, FunctionValue) const override {}
    void set_turnout(std::uint16_t, std::uint32_t, bool) const override {}
    std::map<std::string, ConnectionStatus> station_statuses() const override { return {}; }
    std::map<std::string, TrackPowerState> track_powers() const override { return {}; }
    std::map<std::string, std::optional<std::uint8_t>> interface_addresses() const override { return {}; }
    std::optional<std::set<std::uint16_t>> known_locomotive_addresses() const override { return std::nullopt; }
    std::uint16_t max_accessory_address() const override { return 2048; }
};

}  // namespace ferrovanta
