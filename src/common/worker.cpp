/*
 * Starts named std::jthreads and turns a failed start into an error value, lets a thread body
 * sleep until its stop token fires, and keeps sets of threads that end together. Workers::start
 * goes through start_worker, and the set's vector is touched only under mutex_.
 */
#include "common/worker.h"

#include <pthread.h>

#include <condition_variable>
#include <system_error>
#include <utility>

namespace ferrovanta {

namespace {
constexpr std::size_t kThreadNameBytes = 15;
}  // namespace

std::string thread_name_for(std::string_view name) {
    if (name.size() <= kThreadNameBytes) return std::string(name);
    // Fourteen ASCII letters and a two-byte character make 16 bytes: name[15] is a continuation
    // byte, so the cut moves to 14 and the whole character is dropped.
    std::size_t cut = kThreadNameBytes;
    // Back off continuation bytes (10xxxxxx) so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

Result<std::jthread> start_worker(std::string_view name, WorkerBody body) {
    try {
        return std::jthread([name = thread_name_for(name), body = std::move(body)](std::stop_token stop) {
            if (!name.empty()) pthread_setname_np(pthread_self(), name.c_str());
            body(std::move(stop));
        });
    } catch (const std::system_error& e) {
        return Err(std::string(e.what()));
    }
}

bool wait_for_stop(const std::stop_token& stop, std::chrono::milliseconds timeout) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    (void)cv.wait_for(lock, stop, timeout, [] { return false; });
    // The predicate is constantly false, so the token's state, not the wait's result, tells a stop
    // from a timeout.
    return stop.stop_requested();
}

void wait_for_stop(const std::stop_token& stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    (void)cv.wait(lock, stop, [] { return false; });
}

Result<void> Workers::start(std::string_view name, WorkerBody body) {
    auto thread = start_worker(name, std::move(body));
    if (!thread) return Err("cannot start a worker thread: " + thread.error());
    std::lock_guard lock(mutex_);
    threads_.push_back(std::move(*thread));
    return {};
}

void Workers::stop() {
    std::vector<std::jthread> threads;
    {
        // Joining happens outside the lock, so a worker that calls size() while finishing does not
        // deadlock on mutex_.
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    // All are asked before the first join, so they wind down side by side.
    for (auto& t : threads) t.request_stop();
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

std::size_t Workers::size() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

}  // namespace ferrovanta
