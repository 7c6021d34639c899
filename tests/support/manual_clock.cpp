/*
 * One mutex guards the simulated time and the sleep count, and one condition variable serves both
 * directions: a new sleeper wakes await_sleeps(), and advance() wakes sleepers to recheck their
 * deadlines.
 */
#include "support/manual_clock.h"

namespace ferrovanta::testing {

std::chrono::system_clock::time_point ManualClock::system_now() {
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualClock::sleep_for(std::chrono::milliseconds duration, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    const auto deadline = now_ + duration;
    ++sleeps_;
    // The lock stays held until the wait below releases it, so a test that sees the new count can
    // advance at once without this sleeper missing it.
    cv_.notify_all();
    cv_.wait(lock, stop, [&] { return now_ >= deadline; });
    return !stop.stop_requested();
}

std::chrono::steady_clock::time_point ManualClock::monotonic_now() {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::time_point(std::chrono::hours(1)) +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(now_ - start_);
}

void ManualClock::advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
    cv_.notify_all();
}

bool ManualClock::await_sleeps(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return sleeps_ >= n; });
}

std::size_t ManualClock::sleeps_started() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

}  // namespace ferrovanta::testing
