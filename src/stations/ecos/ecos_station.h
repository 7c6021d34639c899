#pragma once
// The ECoS behind the command-station interface. Once the current connection
// has delivered the station's locomotive list, an order's lines are written on
// the caller's thread before the call returns; until then orders wait in a
// queue that the worker replays when the list arrives.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "stations/driver_station.h"
#include "stations/ecos/ecos_transport.h"

namespace ferrovanta::ecos {

// The source the driver's log entries name.
inline constexpr std::string_view kEcosLogSource = "ECoS";

// ---------------------------------------------------------------- orders

struct EcosPower {
    bool on = false;
    bool operator==(const EcosPower&) const = default;
};
struct EcosDrive {
    std::uint16_t address = 0;
    std::uint8_t speed = 0;  // encoded for the decoder's step mode
    bool forward = true;
    std::uint16_t speed_steps = 128;
    bool operator==(const EcosDrive&) const = default;
};
struct EcosFunction {
    std::uint16_t address = 0;
    std::uint8_t index = 0;
    FunctionValue value = FunctionValue::On;
    bool operator==(const EcosFunction&) const = default;
};
struct EcosTurnout {
    std::uint16_t address = 0;
    std::uint32_t output = 0;
    bool operator==(const EcosTurnout&) const = default;
};
using EcosOrder = std::variant<EcosPower, EcosDrive, EcosFunction, EcosTurnout>;

inline constexpr std::size_t kMaxPendingOrders = 256;

// ---------------------------------------------------------------- state

struct EcosLocomotive {
    std::string protocol;  // as the list reports it; may be empty
    std::uint32_t object_id = 0;
    bool operator==(const EcosLocomotive&) const = default;
};

// One TCP connection. A reset empties everything but the two warned sets,
// which last as long as the station.
struct EcosConnection {
    explicit EcosConnection(Log& log_) : log(log_) {}

    Log& log;
    // None until this connection has delivered the locomotive list.
    std::optional<std::map<std::uint16_t, EcosLocomotive>> locomotives;
    TcpStream socket;  // the write side; closed while not connected
    std::set<std::uint32_t> controlled;
    std::map<std::uint32_t, bool> directions;  // true forward
    std::map<std::pair<std::uint32_t, std::uint8_t>, bool> functions;
    std::map<std::uint8_t, std::uint32_t> s88_states;  // module number to state word
    std::map<std::uint8_t, std::uint8_t> s88_ports;    // module number to port count
    std::set<std::uint16_t> missing_warned;
    std::set<std::uint16_t> mismatch_warned;
};

// Shared by the station object and its worker. Lock order: the connection
// lock, then the order lock; the order lock may also be taken alone.
class EcosState : public DriverState {
public:
    EcosState(CommandStationConfig config, Clock& clock, std::optional<SensorEventSender> events,
              DriverTiming timing = {}, std::shared_ptr<Log> log = nullptr);

    const std::string host;
    const std::uint16_t port;

    std::mutex connection_mutex;
    EcosConnection connection{*log};  // behind connection_mutex

    std::mutex order_mutex;
    std::deque<EcosOrder> pending_orders;  // behind order_mutex, oldest first
};

// ---------------------------------------------------------------- operations

// Takes the connection lock around ecos_process_order.
void ecos_submit_order(EcosState& station, EcosOrder order);
// Queues the order, or writes its lines once the list is known. The caller
// holds the connection lock.
void ecos_process_order(EcosState& station, EcosConnection& connection, const EcosOrder& order);
// Warns once per address that the list lacks.
std::optional<EcosLocomotive> ecos_lookup_locomotive(EcosConnection& connection, std::uint16_t address);
// Asks for control once per connection.
void ecos_take_control(EcosConnection& connection, std::uint32_t id);
// Nothing without a socket; a failed write is logged and resets the
// connection.
void ecos_send_line(EcosConnection& connection, std::string_view text);
void ecos_reset_connection(EcosConnection& connection);
// Sets the stop flag, releases every controlled locomotive in ascending
// object id and closes the connection.
void ecos_stop(EcosState& station);

// The station's speed steps for a locomotive protocol; none for a protocol
// it does not convert.
std::optional<std::uint16_t> ecos_protocol_steps(std::string_view protocol);

struct EcosSpeed {
    bool emergency_stop = false;
    std::uint16_t step = 0;
    bool operator==(const EcosSpeed&) const = default;
};
// The encoded DCC `speed` of a decoder with `speed_steps` as the step of a
// locomotive the station runs with `station_steps`, scaled when they differ.
EcosSpeed ecos_convert_speed(std::uint8_t speed, std::uint16_t speed_steps,
                             std::optional<std::uint16_t> station_steps);

// ---------------------------------------------------------------- station

class EcosStation final : public DriverStation {
public:
    EcosStation(std::shared_ptr<EcosState> state, StationWorker worker)
        : DriverStation(state, std::move(worker)), ecos_(std::move(state)) {}
    // Releasing the station stops it (ecos_stop).
    ~EcosStation() override;

    void set_power(PowerOrder order) const override;
    void drive_locomotive(std::uint16_t address, std::uint8_t speed, DriveDirection direction,
                          std::uint16_t speed_steps) const override;
    void set_function(std::uint16_t address, std::uint8_t index, FunctionValue value) const override;
    // A deactivation does nothing: the station ends the pulse itself.
    void set_turnout(std::uint16_t address, std::uint32_t output, TurnoutOrder order) const override;
    std::map<std::string, TrackPowerState> track_powers() const override { return {}; }
    std::map<std::string, std::optional<std::uint8_t>> interface_addresses() const override { return {}; }
    // The addresses of the current connection's list, none before it came.
    std::optional<std::set<std::uint16_t>> known_locomotive_addresses() const override;
    std::uint16_t max_accessory_address() const override { return 2048; }

    EcosState& ecos_state() const { return *ecos_; }

private:
    std::shared_ptr<EcosState> ecos_;
};

// The ECoS and its worker, waiting at its gate.
Result<std::unique_ptr<DriverStation>> build_ecos_station(const CommandStationConfig& config,
                                                          const StationContext& context);
void register_ecos_station(StationKinds& kinds);

}  // namespace ferrovanta::ecos
