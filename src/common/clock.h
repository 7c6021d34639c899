#pragma once
// Time as background threads see it: the wall clock for stamps, a monotonic
// clock for intervals (station time-outs) and a sleep that a stop request cuts
// short. Threads take a Clock so tests drive time by hand instead of waiting
// for it.

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace ferrovanta {

class Clock {
public:
    virtual ~Clock() = default;

    virtual std::chrono::system_clock::time_point system_now() = 0;
    // Never goes back, whatever the user does to the wall clock.
    virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
    // Waits `duration` unless `stop` is requested first; false when stopped.
    virtual bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) = 0;
};

// The real clock, shared by the whole process.
Clock& system_clock();

// Milliseconds since 1970-01-01 UTC; 0 for an earlier time.
std::uint64_t unix_millis(std::chrono::system_clock::time_point t);

}  // namespace ferrovanta
