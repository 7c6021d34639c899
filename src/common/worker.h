#pragma once
// Owned worker threads: the one way the program starts a thread. Every thread
// is a std::jthread held by the object that started it, which asks it to stop
// and joins it when it goes; nothing is detached. A body takes a stop token
// and returns promptly once a stop is requested.
//
//   std::jthread thread_ = start_worker("autosave", [this](std::stop_token stop) {
//       while (!wait_for_stop(stop, kPeriod)) round();
//   });
//
//   Workers workers;                        // a set stopped together
//   if (auto r = workers.start("feedback", body); !r) ... r.error() ...

#include <chrono>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.h"

namespace ferrovanta {

using WorkerBody = std::function<void(std::stop_token)>;

// The longest prefix of `name` that fits the 15 bytes the system keeps of a
// thread name, cut before a UTF-8 sequence rather than inside it.
std::string thread_name_for(std::string_view name);

// Starts `body` on a new thread named `name` (see thread_name_for; an empty
// name keeps the process's). Fails with the system's text when no thread can
// be had.
Result<std::jthread> start_worker(std::string_view name, WorkerBody body);

// Waits until a stop is requested (true) or `timeout` has passed (false).
bool wait_for_stop(const std::stop_token& stop, std::chrono::milliseconds timeout);
// Waits until a stop is requested.
void wait_for_stop(const std::stop_token& stop);

// A set of owned workers stopped and joined together: the back end's and the
// set-up's threads. Destroying the set stops them.
class Workers {
public:
    Workers() = default;
    ~Workers() { stop(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Fails with "cannot start a worker thread: …" when no thread can be had.
    Result<void> start(std::string_view name, WorkerBody body);
    // Asks every worker to stop, then joins them all; later starts still work.
    void stop();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::jthread> threads_;
};

}  // namespace ferrovanta
