/*
 * Keeps the time of the last reception and derives the connection status from it. The status is
 * computed on each call and not stored, so a silent device turns Offline without the worker doing
 * anything.
 */
#include "stations/driver_state.h"

#include <utility>

namespace ferrovanta {

DriverState::DriverState(CommandStationConfig config_, Clock& clock_, std::optional<SensorEventSender> events_,
                         DriverTiming timing_, std::shared_ptr<Log> log_)
    : config(std::move(config_)),
      clock(clock_),
      timing(timing_),
      created(clock_.monotonic_now()),
      events(std::move(events_)),
      log(log_ ? std::move(log_) : std::make_shared<Log>()) {}

void DriverState::mark_received() {
    // Read before locking, so the mutex covers only the assignment.
    const auto now = clock.monotonic_now();
    std::lock_guard lock(mutex_);
    last_received_ = now;
}

std::optional<std::chrono::steady_clock::time_point> DriverState::last_received() const {
    std::lock_guard lock(mutex_);
    return last_received_;
}

ConnectionStatus DriverState::status() const { return connection_status(*this, clock.monotonic_now()); }

ConnectionStatus connection_status(const DriverState& state, std::chrono::steady_clock::time_point now) {
    const auto last = state.last_received();
    const auto since = last ? *last : state.created;
    // The worker may record a reception after the caller read `now`; that counts as zero elapsed,
    // not a negative time.
    const auto elapsed = now > since ? now - since : std::chrono::steady_clock::duration::zero();
    // With a timeout of 3000 ms, 2999 ms of silence still passes and 3000 ms is Offline.
    if (elapsed < state.timing.timeout) return last ? ConnectionStatus::Online : ConnectionStatus::Connecting;
    return ConnectionStatus::Offline;
}

}  // namespace ferrovanta
