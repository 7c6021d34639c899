/*
 * Checks that waiting work does not delay short tasks, and that shutdown finishes what is queued
 * and then refuses more.
 */
#include "shell/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace ferrovanta::task_runtime_test {
namespace {

TEST(TaskRuntime, BlockingWorkDoesNotHoldUpShortTasks) {
    TaskRuntime runtime(1, 2);
    std::promise<void> unblock;
    // A shared future can be copied into both tasks, so one promise releases them together.
    auto unblocked = unblock.get_future().share();
    std::atomic<int> blocking_started{0};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(runtime.spawn_blocking([&, unblocked] {
            ++blocking_started;
            unblocked.wait();
        }));
    }
    std::promise<int> short_task;
    ASSERT_TRUE(runtime.spawn([&] { short_task.set_value(42); }));
    auto f = short_task.get_future();
    // The time limit turns a short task that is held up into a failure instead of a hang.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), 42);
    // Has to come before shutdown, which waits for the two blocked tasks and would otherwise not
    // return.
    unblock.set_value();
    runtime.shutdown();
    EXPECT_EQ(blocking_started, 2);
    EXPECT_FALSE(runtime.spawn([] {}));
}

TEST(TaskRuntime, ShutdownRunsWhatIsQueued) {
    std::atomic<int> ran{0};
    {
        // Leaving the block destroys the runtime, which first runs all 2 * 100 tasks. The counter
        // lives outside so that it outlasts them.
        TaskRuntime runtime(1, 1);
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(runtime.spawn([&] { ++ran; }));
            ASSERT_TRUE(runtime.spawn_blocking([&] { ++ran; }));
        }
    }
    EXPECT_EQ(ran, 200);
}

}  // namespace
}  // namespace ferrovanta::task_runtime_test
