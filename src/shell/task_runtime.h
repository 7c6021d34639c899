#pragma once
// The task runtime of the asynchronous commands: a few threads for short tasks
// and a separate small pool for blocking work (files, network, archives), so a
// long download never holds up a short task.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ferrovanta {

class ThreadPool {
public:
    explicit ThreadPool(std::size_t threads);
    ~ThreadPool();  // runs what is queued, then joins
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // False once the pool is shutting down.
    bool submit(std::function<void()> task);
    void shutdown();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

class TaskRuntime {
public:
    explicit TaskRuntime(std::size_t workers = 2, std::size_t blocking_threads = 4);

    bool spawn(std::function<void()> task) { return workers_.submit(std::move(task)); }
    bool spawn_blocking(std::function<void()> task) { return blocking_.submit(std::move(task)); }

    // Finishes queued tasks and joins every thread; later spawns are refused.
    void shutdown();

private:
    ThreadPool workers_;
    ThreadPool blocking_;
};

}  // namespace ferrovanta
