#pragma once
// Runs a call on a worker thread while the calling (test) thread serves as the
// shell's main thread, and returns the call's outcome.

#include <atomic>
#include <optional>
#include <thread>

#include "shell/fake_shell.h"

namespace ferrovanta::testing {

template <class F>
auto call_from_worker(FakeShell& shell, F call) -> decltype(call()) {
    std::optional<decltype(call())> out;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        out.emplace(call());
        done = true;
    });
    while (!done) {
        shell.run_pending();
        std::this_thread::yield();
    }
    worker.join();
    return std::move(*out);
}

}  // namespace ferrovanta::testing
