#pragma once
// A task run on a thread of its own once requests for it have stopped for a
// while: a burst of requests runs it once, `quiet` after the last of them. A
// request made while the task runs runs it again afterwards. The thread
// starts with the first request; destroying the object drops a pending run
// and joins the thread (after a run already under way).
//
//   DebouncedTask trim("free memory", std::chrono::milliseconds(500), [] { malloc_trim(0); });
//   trim.request();   // from any thread; returns at once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ferrovanta {

class DebouncedTask {
public:
    DebouncedTask(std::string name, std::chrono::milliseconds quiet, std::function<void()> task);
    ~DebouncedTask();
    DebouncedTask(const DebouncedTask&) = delete;
    DebouncedTask& operator=(const DebouncedTask&) = delete;

    void request();

private:
    using Clock = std::chrono::steady_clock;
    void run(std::stop_token stop);

    const std::string name_;
    const std::chrono::milliseconds quiet_;
    const std::function<void()> task_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    Clock::time_point due_{};
    bool pending_ = false;
    std::jthread worker_;  // last: it stops and joins before the rest goes
};

}  // namespace ferrovanta
