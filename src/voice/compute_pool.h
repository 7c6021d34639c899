#pragma once
// A small fixed pool of worker threads for the forward pass: the caller hands
// out a range of work, takes a share itself, and returns when all is done.
// A token's step hands out a hundred or more ranges a few microseconds apart,
// so the hand-over goes through two atomic counters, without a lock: a worker
// spins briefly on the next job's number before it sleeps on it (an atomic
// wait), and the caller does the same on the count of workers still at work.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace ferrovanta::voice {

class ComputePool {
public:
    // `threads` counts the caller: 1 runs everything on the caller's thread.
    explicit ComputePool(std::size_t threads);
    ~ComputePool();
    ComputePool(const ComputePool&) = delete;
    ComputePool& operator=(const ComputePool&) = delete;

    std::size_t threads() const { return workers_.size() + 1; }

    // Calls fn(begin, end) on disjoint parts of [0, count) and waits for all.
    // Parts are at least `grain` long. Not reentrant.
    void parallel_for(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& fn);

private:
    void run_share(std::size_t share);
    void worker(std::stop_token stop, std::size_t index);

    // Written by the caller before it raises `generation_`, read by the
    // workers after they saw it raised.
    const std::function<void(std::size_t, std::size_t)>* job_ = nullptr;
    std::size_t count_ = 0;
    std::size_t shares_ = 0;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<std::size_t> pending_{0};
    std::atomic<bool> stopping_{false};
    std::vector<std::jthread> workers_;
};

}  // namespace ferrovanta::voice
