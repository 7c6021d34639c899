/*
 * Checks call_on_main_thread from a worker while the main thread serves the shell, from the main
 * thread itself, and after the main loop has ended. In the first case both success and the body's
 * own error must reach the caller.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app_setup/main_thread_bridge.h"
#include "shell/fake_shell.h"
#include "support/serve_main_thread.h"

namespace ferrovanta::main_thread_bridge_test {
namespace {

TEST(MainThreadBridgeTest, RunsTheBodyOnTheMainThreadAndPassesItsOutcome) {
    FakeShell shell;
    const auto main_id = std::this_thread::get_id();
    std::thread::id ran_on;
    auto ok = testing::call_from_worker(shell, [&] {
        return call_on_main_thread(shell, [&]() -> Result<void> {
            ran_on = std::this_thread::get_id();
            return {};
        });
    });
    EXPECT_TRUE(ok.has_value());
    EXPECT_EQ(ran_on, main_id);
    auto refused = testing::call_from_worker(shell, [&] {
        return call_on_main_thread(shell, []() -> Result<void> { return Err(std::string("No such file")); });
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "No such file");
}

TEST(MainThreadBridgeTest, OnTheMainThreadTheBodyRunsInline) {
    FakeShell shell;
    bool ran = false;
    // Nothing serves the shell's queue in this test, so a body that was queued instead of run
    // directly would never be executed.
    EXPECT_TRUE(call_on_main_thread(shell, [&]() -> Result<void> {
        ran = true;
        return {};
    }));
    EXPECT_TRUE(ran);
}

TEST(MainThreadBridgeTest, EndedLoopIsReportedWithoutWaiting) {
    FakeShell shell;
    shell.end_main_loop();
    std::optional<Result<void>> out;
    // A second thread is needed because the main thread would take the inline path. The join comes
    // before `out` is read, so the two threads do not touch it at once.
    std::thread([&] { out = call_on_main_thread(shell, []() -> Result<void> { return {}; }); }).join();
    ASSERT_FALSE(*out);
    EXPECT_EQ(out->error(), "cannot reach the app's main thread: the main loop has ended");
}

}  // namespace
}  // namespace ferrovanta::main_thread_bridge_test
