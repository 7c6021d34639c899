/*
 * Holds what order threads and the worker share, with one mutex each for the socket, the R-Bus
 * inputs and the track power. The update methods swap in the new value and compare with or return
 * the old one under a single lock, so callers learn of a change without a second read.
 */
#include "stations/z21/z21_state.h"

#include <algorithm>
#include <utility>

#include "stations/z21/z21_frames.h"

namespace ferrovanta {

namespace {

// std::get throws std::bad_variant_access when the configuration is of another kind.
const Z21Station& z21_address(const CommandStationConfig& config) { return std::get<Z21Station>(config.kind); }

}  // namespace

// The parameter config_ is moved into the base first; host and port are then read from the base's
// config, not from the emptied parameter.
Z21StationState::Z21StationState(CommandStationConfig config_, Clock& clock_,
                                 std::optional<SensorEventSender> events_, DriverTiming timing_,
                                 std::shared_ptr<Log> log_)
    : DriverState(std::move(config_), clock_, std::move(events_), timing_, std::move(log_)),
      host(z21_address(config).host),
      port(z21_address(config).port) {}

std::chrono::milliseconds Z21StationState::receive_timeout() const {
    // A period of 20 ms gives 20, 500 gives 100, and zero gives 1.
    return std::max(std::chrono::milliseconds(1), std::min(timing.period, std::chrono::milliseconds(100)));
}

Result<std::shared_ptr<const UdpSocket>> Z21StationState::socket(HostLookup lookup) {
    if (auto made = current_socket()) return made;
    // Made outside the lock: a name lookup may take seconds, and an order
    // waiting on the lock meanwhile would hold the project lock as long.
    auto made = UdpSocket::connect(host, port, lookup);
    if (!made) return Err(std::move(made).error());
    // The time-out is set before the socket is shared, since others get it as const.
    if (auto timed = made->set_receive_timeout(receive_timeout()); !timed) return Err(timed.error());
    std::lock_guard lock(socket_mutex_);
    // Another thread may have made one meanwhile: the first one stays.
    if (!socket_) socket_ = std::make_shared<const UdpSocket>(std::move(*made));
    return socket_;
}

std::shared_ptr<const UdpSocket> Z21StationState::current_socket() const {
    std::lock_guard lock(socket_mutex_);
    return socket_;
}

void Z21StationState::stop_with_logoff() {
    // The same lock as in send_unless_stopped: a poll is either sent whole before the logoff or
    // sees the stop flag and is skipped.
    std::lock_guard lock(socket_mutex_);
    request_stop();
    if (socket_) (void)socket_->send(z21::logoff_frame());
}

std::optional<TrackPowerState> Z21StationState::track_power() const {
    std::lock_guard lock(power_mutex_);
    return power_;
}

bool Z21StationState::update_track_power(std::optional<TrackPowerState> power) {
    std::lock_guard lock(power_mutex_);
    // std::exchange hands back the old value for the comparison; unknown to unknown is no change.
    return std::exchange(power_, power) != power;
}

std::optional<std::array<std::uint8_t, 10>> Z21StationState::swap_rbus_group(
    std::uint8_t group, std::span<const std::uint8_t, 10> inputs) {
    // A copy is stored because the span only views the caller's bytes.
    std::array<std::uint8_t, 10> next;
    std::copy(inputs.begin(), inputs.end(), next.begin());
    std::lock_guard lock(rbus_mutex_);
    return std::exchange(rbus_.at(group), next);
}

void Z21StationState::forget_rbus_groups() {
    std::lock_guard lock(rbus_mutex_);
    rbus_ = {};
}

}  // namespace ferrovanta
