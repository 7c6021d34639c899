/*
 * Implements Clock with the standard library's clocks and one stateless object that all threads
 * can share.
 */
#include "common/clock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ferrovanta {

namespace {

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point system_now() override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point monotonic_now() override { return std::chrono::steady_clock::now(); }

    bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override {
        std::mutex mutex;
        std::condition_variable_any cv;
        std::unique_lock lock(mutex);
        // Nothing notifies this local variable and the condition stays false, so only the time
        // running out or a stop request ends the wait; a spurious wake-up does not.
        cv.wait_for(lock, stop, duration, [] { return false; });
        return !stop.stop_requested();
    }
};

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

std::uint64_t unix_millis(std::chrono::system_clock::time_point t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    // A negative count would wrap to a huge number when made unsigned.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace ferrovanta
