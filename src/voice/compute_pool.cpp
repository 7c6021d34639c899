#include "voice/compute_pool.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "common/worker.h"

namespace ferrovanta::voice {

namespace {

// How long a thread spins for the next job, or for the end of the shares it
// waits on, before it sleeps: about the gap between two matrices of one step,
// far shorter than the gap between steps. On a machine with no core to spare
// the spinning only delays the threads it waits for, so it stays short.
constexpr auto kSpin = std::chrono::microseconds(50);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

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
    stopping_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    generation_.notify_all();
    workers_.clear();
}

void ComputePool::run_share(std::size_t share) {
    const std::size_t begin = count_ * share / shares_;
    const std::size_t end = count_ * (share + 1) / shares_;
    if (begin < end) (*job_)(begin, end);
}

void ComputePool::worker(std::stop_token, std::size_t index) {
    std::uint64_t seen = 0;
    while (true) {
        std::uint64_t now = generation_.load(std::memory_order_acquire);
        if (now == seen) {
            const auto until = std::chrono::steady_clock::now() + kSpin;
            for (int i = 0; now == seen; ++i) {
                cpu_relax();
                now = generation_.load(std::memory_order_acquire);
                if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) break;
            }
            while (now == seen) {
                generation_.wait(seen, std::memory_order_acquire);
                now = generation_.load(std::memory_order_acquire);
            }
        }
        seen = now;
        if (stopping_.load(std::memory_order_acquire)) return;
        // Every worker answers every job, those without a share at once: so
        // none is still reading one job's fields when the next is set.
        if (index < shares_) run_share(index);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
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
    job_ = &fn;
    count_ = count;
    shares_ = shares;
    pending_.store(workers_.size(), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    generation_.notify_all();
    // Share 0 is the caller's; the other shares go to workers 1..shares-1.
    const std::size_t end = count / shares;
    if (end > 0) fn(0, end);
    std::size_t left = pending_.load(std::memory_order_acquire);
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int i = 0; left != 0; ++i) {
        cpu_relax();
        left = pending_.load(std::memory_order_acquire);
        if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) break;
    }
    while (left != 0) {
        pending_.wait(left, std::memory_order_acquire);
        left = pending_.load(std::memory_order_acquire);
    }
    job_ = nullptr;
}

}  // namespace ferrovanta::voice
