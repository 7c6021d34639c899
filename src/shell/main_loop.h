#pragma once
// A main loop for hosts without a toolkit: one thread runs posted tasks one at
// a time, in the order they were posted. Posting fails once the loop has ended.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/result.h"

namespace ferrovanta {

class MainLoop {
public:
    Result<void> post(std::function<void()> task);

    // Runs tasks on the calling thread (from now on the main thread) until
    // quit(). Tasks still queued when it ends are dropped.
    void run();
    void quit();

    bool on_loop_thread() const;
    bool ended() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::thread::id thread_;
    bool running_ = false;
    bool ended_ = false;
};

}  // namespace ferrovanta
