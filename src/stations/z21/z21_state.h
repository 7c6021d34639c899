#pragma once
// What a Z21 station object and its worker share: the socket (made on first
// need, then kept), the R-Bus inputs last reported and the track power.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"
#include "stations/driver_state.h"
#include "stations/udp_socket.h"

namespace ferrovanta {

// The source the driver's log entries name.
inline constexpr const char* kZ21LogSource = "Z21";

class Z21StationState : public DriverState {
public:
    // `config` must be a Z21 one.
    Z21StationState(CommandStationConfig config, Clock& clock, std::optional<SensorEventSender> events,
                    DriverTiming timing = {}, std::shared_ptr<Log> log = nullptr);

    const std::string host;
    const std::uint16_t port;

    // How long a receive waits: the period, at most 100 ms, so that a stop is
    // seen within a tenth of a second.
    std::chrono::milliseconds receive_timeout() const;

    // The socket, made when there is none yet. A made socket is kept; a
    // failure is the system's text and leaves the slot empty for the next
    // try. Orders pass NumericOnly: they run under the project lock, where a
    // name lookup may not block.
    Result<std::shared_ptr<const UdpSocket>> socket(HostLookup lookup);
    // The socket when there is one, without making it.
    std::shared_ptr<const UdpSocket> current_socket() const;
    // Runs `send` with the socket under the slot's lock, unless the station
    // is stopping or has no socket: the worker's polls and the stop's logoff
    // go through here, so that nothing follows the logoff.
    template <class F>
    void send_unless_stopped(F&& send) {
        std::lock_guard lock(socket_mutex_);
        if (socket_ && !stop_requested()) send(*socket_);
    }
    // Sets the stop flag and, when the socket exists, sends LAN_LOGOFF.
    void stop_with_logoff();

    // The last power reported, none while unknown.
    std::optional<TrackPowerState> track_power() const;
    // Stores `power`; true when it differs from what was stored.
    bool update_track_power(std::optional<TrackPowerState> power);

    // Stores the ten input bytes of R-Bus group `group` (0 or 1) and returns
    // the ones stored before, none when the group was not known.
    std::optional<std::array<std::uint8_t, 10>> swap_rbus_group(std::uint8_t group,
                                                               std::span<const std::uint8_t, 10> inputs);
    // Both groups unknown: the next frame of each reports all its inputs.
    void forget_rbus_groups();

private:
    mutable std::mutex socket_mutex_;
    std::shared_ptr<const UdpSocket> socket_;
    mutable std::mutex rbus_mutex_;
    std::array<std::optional<std::array<std::uint8_t, 10>>, 2> rbus_;
    mutable std::mutex power_mutex_;
    std::optional<TrackPowerState> power_;
};

}  // namespace ferrovanta
