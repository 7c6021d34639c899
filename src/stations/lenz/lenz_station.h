#pragma once
// The Lenz command station: a Lenz LZV200 or LI-USB interface on a serial
// port. The station object never touches the port: its orders are logged and
// queued, and the worker (lenz_worker.h) owns the port and sends one request
// at a time.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "stations/driver_station.h"
#include "stations/lenz/lenz_orders.h"
#include "stations/lenz/lenz_transport.h"

namespace ferrovanta::lenz {

// The source the driver's log entries name.
inline constexpr const char* kLenzLogSource = "Lenz";

// The configured kind, which shares the driver's name.
using LenzConfig = ::ferrovanta::LenzStation;

// The two order queues: the station's orders, retries and state reads in the
// priority queue, the worker's own periodic requests in the other, which is
// served only when the first is empty.
struct LenzQueues {
    std::deque<LenzOrder> priority;
    std::deque<LenzOrder> periodic;
};

// Shared by the station object and its worker.
class LenzStation final : public DriverState {
public:
    LenzStation(CommandStationConfig config, Clock& clock, std::optional<SensorEventSender> events,
                DriverTiming timing, LenzOpener opener, std::shared_ptr<Log> log = nullptr);

    // As configured ("/dev/ttyUSB0").
    const std::string serial_port;
    // The address to give the interface (1..31), fixed for the station's life.
    const std::optional<std::uint8_t> xpressnet_address;

    Result<std::unique_ptr<LenzTransport>> open_transport() const { return opener_(); }

    // Runs `f` on the queues under their lock.
    template <class F>
    decltype(auto) with_queues(F&& f) {
        std::lock_guard lock(queue_mutex_);
        return f(queues_);
    }

    std::optional<std::uint8_t> interface_address() const;
    void set_interface_address(std::optional<std::uint8_t> address);
    std::optional<TrackPowerState> track_power() const;
    // Stores `power` and returns what it replaced.
    std::optional<TrackPowerState> exchange_track_power(std::optional<TrackPowerState> power);

private:
    LenzOpener opener_;
    std::mutex queue_mutex_;
    LenzQueues queues_;
    mutable std::mutex address_mutex_;
    std::optional<std::uint8_t> interface_address_;
    mutable std::mutex power_mutex_;
    std::optional<TrackPowerState> track_power_;
};

// Appends `order` to the back of the priority queue; an order given while the
// station is Offline is dropped.
void lenz_push_order(LenzStation& station, LenzOrder order);

class LenzCommandStation final : public DriverStation {
public:
    LenzCommandStation(std::shared_ptr<LenzStation> station, StationWorker worker)
        : DriverStation(station, std::move(worker)), station_(std::move(station)) {}

    void set_power(PowerOrder order) const override;
    void drive_locomotive(std::uint16_t address, std::uint8_t speed, DriveDirection direction,
                          std::uint16_t speed_steps) const override;
    void set_function(std::uint16_t address, std::uint8_t index, FunctionValue value) const override;
    void set_turnout(std::uint16_t address, std::uint32_t output, TurnoutOrder order) const override;
    std::map<std::string, TrackPowerState> track_powers() const override;
    std::map<std::string, std::optional<std::uint8_t>> interface_addresses() const override;
    std::optional<std::set<std::uint16_t>> known_locomotive_addresses() const override { return std::nullopt; }
    std::uint16_t max_accessory_address() const override;

    LenzStation& station() const { return *station_; }

private:
    std::shared_ptr<LenzStation> station_;
};

// Makes the opener of a configured port.
using LenzOpenerFactory = std::function<LenzOpener(const std::string& serial_port)>;

// The builder of Lenz stations; by default they open their serial port with
// open_lenz_serial.
StationBuilder lenz_station_builder(LenzOpenerFactory openers = {});

}  // namespace ferrovanta::lenz
