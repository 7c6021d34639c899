/*
 * Runs queued tasks on fixed sets of threads, one pool for short work and one for blocking work.
 * Submitting adds to a shared queue and wakes one worker; shutting down refuses new tasks, lets
 * the workers empty the queue and joins them.
 */
#include "shell/task_runtime.h"

#include <system_error>

#include "common/worker.h"

namespace ferrovanta {

ThreadPool::ThreadPool(std::size_t threads, std::string_view name) {
    // With no threads, tasks would be accepted but not run.
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        auto worker = start_worker(name, [this](std::stop_token) { work(); });
        if (!worker) {
            // A constructor that throws gets no destructor call, so the threads already started
            // are stopped here; they would otherwise wait on the queue forever.
            shutdown();
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), worker.error());
        }
        threads_.push_back(std::move(*worker));
    }
}

ThreadPool::~ThreadPool() { shutdown(); }

bool ThreadPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
    return true;
}

void ThreadPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    // A task that shuts its own pool down leaves its own thread to the
    // destructor, which runs elsewhere.
    for (auto& t : threads_)
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

void ThreadPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            // Empty here means stopping, so queued tasks are finished before a worker leaves.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t blocking_threads)
    : workers_(workers, "tasks"), blocking_(blocking_threads, "blocking-tasks") {}

void TaskRuntime::shutdown() {
    // The short tasks drain first and can still hand work to the blocking pool while they do.
    workers_.shutdown();
    blocking_.shutdown();
}

}  // namespace ferrovanta
