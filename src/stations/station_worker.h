#pragma once
// The thread of a command-station driver. It is created named and waiting at
// a start gate, so that a restart can build the new station first (and keep
// the old one when the thread cannot be made), then stop the old station, and
// only then let the new worker talk to the device.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "common/result.h"
#include "common/worker.h"

namespace ferrovanta {

// Makes threads; tests put in one that fails.
class ThreadLauncher {
public:
    virtual ~ThreadLauncher() = default;
    // The running thread, or the system's text of why it could not be made.
    virtual Result<std::jthread> launch(std::function<void()> body) = 0;
};

ThreadLauncher& system_thread_launcher();


class StationWorker {
public:
    // Starts a thread named `name` that waits at the gate, then runs `body`
    // with `stop`'s token. Stopped before the gate opens, it ends without
    // running `body`.
    static Result<StationWorker> start(std::string name, std::stop_source stop,
                                       std::function<void(std::stop_token)> body,
                                       ThreadLauncher& launcher = system_thread_launcher());

    StationWorker(StationWorker&&) noexcept = default;
    StationWorker& operator=(StationWorker&&) noexcept = default;
    // Requests the stop and waits for the thread to end.
    ~StationWorker();

    void open_gate();

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable_any cv;
        bool open = false;
    };
    StationWorker(std::shared_ptr<Gate> gate, std::stop_source stop, std::jthread thread)
        : gate_(std::move(gate)), stop_(std::move(stop)), thread_(std::move(thread)) {}

    std::shared_ptr<Gate> gate_;
    std::stop_source stop_;
    std::jthread thread_;  // last: joined before the gate and the stop source go
};

}  // namespace ferrovanta
