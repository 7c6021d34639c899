#pragma once
// The task runtime of the asynchronous commands: a few threads for short tasks
// and a separate small pool for blocking work (files, network, archives), so a
// long download never holds up a short task.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace ferrovanta {

class ThreadPool {
public:
    // `name`: the workers' thread name. Throws std::system_error when a
    // thread cannot be had.
    ThreadPool(std::size_t threads, std::string_view name);
    // Runs what is queued, then joins; never from one of its own tasks.
    ~ThreadPool();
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
    std::vector<std::jthread> threads_;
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
