#pragma once
// A Clock that only moves when the test says so. A thread sleeping on it wakes
// when advance() passes its deadline; sleeps_started() tells the test that the
// thread finished its work and is asleep again.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "common/clock.h"

namespace ferrovanta::testing {

class ManualClock final : public Clock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{
                             std::chrono::milliseconds(1'700'000'000'000)})
        : now_(start) {}

    std::chrono::system_clock::time_point system_now() override;
    // Starts at an arbitrary instant and moves with advance().
    std::chrono::steady_clock::time_point monotonic_now() override;
    bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override;

    void advance(std::chrono::milliseconds by);
    // Waits (really, up to 10 s) until `n` sleeps have begun in all.
    bool await_sleeps(std::size_t n);
    std::size_t sleeps_started() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    std::chrono::system_clock::time_point now_;
    const std::chrono::system_clock::time_point start_ = now_;
    std::size_t sleeps_ = 0;
};

}  // namespace ferrovanta::testing
