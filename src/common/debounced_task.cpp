/*
 * Runs the task on one worker that sleeps until the latest due moment. Requests only move that
 * moment and set a flag under the mutex, and the worker reads both under it.
 */
#include "common/debounced_task.h"

#include <utility>

#include "common/worker.h"

namespace ferrovanta {

DebouncedTask::DebouncedTask(std::string name, std::chrono::milliseconds quiet, std::function<void()> task)
    : name_(std::move(name)), quiet_(quiet), task_(std::move(task)) {}

DebouncedTask::~DebouncedTask() {
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
}

void DebouncedTask::request() {
    std::unique_lock lock(mutex_);
    due_ = Clock::now() + quiet_;
    pending_ = true;
    if (!worker_.joinable()) {
        auto started = start_worker(name_, [this](std::stop_token stop) { run(std::move(stop)); });
        if (!started) {
            pending_ = false;  // no thread to run it: the request is dropped
            return;
        }
        worker_ = std::move(*started);
    }
    lock.unlock();
    wake_.notify_one();
}

void DebouncedTask::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!wake_.wait(lock, stop, [&] { return pending_; })) return;  // stopped
        // Each request while waiting moves the moment on.
        while (Clock::now() < due_) {
            // Copied because a request may change due_ while the wait has the mutex released. With
            // 500 ms of quiet and requests at 0 and 300, the worker wakes at 500, sees 800 and
            // waits again.
            const auto due = due_;
            (void)wake_.wait_until(lock, stop, due, [] { return false; });
            if (stop.stop_requested()) return;
        }
        // Cleared before the task starts, so a request made during the run sets it again and is
        // not lost.
        pending_ = false;
        lock.unlock();
        task_();
        lock.lock();
    }
}

}  // namespace ferrovanta
