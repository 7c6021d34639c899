#include "voice/compute_pool.h"

#include <algorithm>
#include <string>

#include "common/worker.h"

namespace ferrovanta::voice {

ComputePool::ComputePool(std::size_t threads) {
    const std::size_t extra = threads > 1 ? threads - 1 : 0;
    workers_.reserve(extra);
    for (std::size_t i = 0; i < extra; ++i) {
        auto started = start_worker("voice-" + std::to_string(i + 1),
                                    [this, i](std::stop_token stop) { worker(stop, i + 1); });
        // Worker i serves share i + 1: with no thread to be had the pool
        // stays smaller, and the caller's share grows to cover the rest.
        if (!started) break;
        workers_.push_back(std::move(*started));
    }
}

ComputePool::~ComputePool() {
    for (auto& w : workers_) w.request_stop();
    start_.notify_all();
    workers_.clear();
}

void ComputePool::run_share(std::size_t share) {
    const std::size_t begin = count_ * share / shares_;
    const std::size_t end = count_ * (share + 1) / shares_;
    if (begin < end) (*job_)(begin, end);
}

void ComputePool::worker(std::stop_token stop, std::size_t index) {
    std::size_t seen = 0;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            if (!start_.wait(lock, stop, [&] { return generation_ != seen; })) return;
            seen = generation_;
            if (index >= shares_) continue;
        }
        run_share(index);
        std::lock_guard lock(mutex_);
        if (--pending_ == 0) done_.notify_one();
    }
}

void ComputePool::parallel_for(std::size_t count, std::size_t grain,
                               const std::function<void(std::size_t, std::size_t)>& fn) {
    if (count == 0) return;
    const std::size_t most = std::max<std::size_t>(1, count / std::max<std::size_t>(grain, 1));
    const std::size_t shares = std::min(threads(), most);
    if (shares == 1) {
        fn(0, count);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        job_ = &fn;
        count_ = count;
        shares_ = shares;
        pending_ = shares - 1;
        ++generation_;
    }
    start_.notify_all();
    // Share 0 is the caller's; the other shares go to workers 1..shares-1.
    const std::size_t end = count / shares;
    if (end > 0) fn(0, end);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
    job_ = nullptr;
}

}  // namespace ferrovanta::voice
