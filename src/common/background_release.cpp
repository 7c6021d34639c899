/*
 * Frees queued objects one at a time on a single worker, which push starts on demand. The mutex
 * guards the queue and the busy flag but is let go during each destructor, so callers can go on
 * queueing meanwhile.
 */
#include "common/background_release.h"

#include <utility>

#include "common/allocator.h"
#include "common/worker.h"

namespace ferrovanta {

BackgroundRelease::~BackgroundRelease() {
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
    queue_.clear();
}

void BackgroundRelease::push(std::unique_ptr<Item> item) {
    std::unique_lock lock(mutex_);
    if (!worker_.joinable()) {
        auto started = start_worker("release", [this](std::stop_token stop) { run(std::move(stop)); });
        if (!started) {
            // Unlocked first, so that a slow destructor does not hold up other callers.
            lock.unlock();
            item.reset();
            return;
        }
        worker_ = std::move(*started);
    }
    queue_.push_back(std::move(item));
    lock.unlock();
    wake_.notify_one();
}

void BackgroundRelease::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, stop, [&] { return !queue_.empty(); });
        // A stop also ends the wait while objects are queued; testing the queue instead of the
        // token lets those be freed first.
        if (queue_.empty()) return;  // stopped with nothing left
        std::unique_ptr<Item> item = std::move(queue_.front());
        queue_.pop_front();
        // Keeps drain waiting while the queue is already empty but the last object is still being
        // freed.
        busy_ = true;
        lock.unlock();
        item.reset();
        lock.lock();
        busy_ = false;
        if (queue_.empty()) {
            return_free_memory_when_quiet();
            idle_.notify_all();
        }
    }
}

void BackgroundRelease::drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

}  // namespace ferrovanta
