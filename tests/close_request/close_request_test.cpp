/*
 * Follows a close request from the window to the end of the program. With no unsaved changes the
 * program exits at once; otherwise the page gets a numbered event, and a watchdog waits for that
 * number to be acknowledged. If no acknowledgement comes, a native box asks, unless the project
 * was saved meanwhile or the window is gone. Work meant for the main thread waits in the fake
 * shell until a test runs its queue, so the tests pump or sleep before checking the outcome.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "close_request/close_request.h"
#include "i18n/translate.h"
#include "project/shared_project.h"
#include "services/host_port.h"
#include "shell/fake_shell.h"
#include "shell/native_texts.h"

namespace ferrovanta::close_request_test {
namespace {

using namespace std::chrono_literals;

TEST(CloseRequestsTest, AcknowledgementOnlyRaises) {
    CloseRequests r;
    acknowledge_close_request(r, 5);
    // The lower number arrives late and must not take back the 5.
    acknowledge_close_request(r, 3);
    EXPECT_EQ(r.acknowledged.load(), 5u);
    acknowledge_close_request(r, 7);
    EXPECT_EQ(r.acknowledged.load(), 7u);
    std::vector<std::thread> threads;
    // The threads race with 3, 6, up to 192. A plain store could leave whichever value came last;
    // only keeping the maximum gives 192 in each order.
    for (std::uint64_t i = 1; i <= 64; ++i) threads.emplace_back([&r, i] { acknowledge_close_request(r, i * 3); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(r.acknowledged.load(), 192u);
}

// Counts the removals of the autosave copy.
struct CountingHost : HostPort {
    std::atomic<int> autosave_removals{0};
    void remove_current_autosave() override { ++autosave_removals; }
};

// Sets the managed project's unsaved-changes flag.
struct DirtyFlag {
    SharedProject& project;
    // Lets a test write dirty = true while the change still goes through SharedProject::with. The
    // parameter is captured by value.
    DirtyFlag& operator=(bool value) {
        project.with([value](Project& p) { p.dirty = value; });
        return *this;
    }
};

// The shell (declared first) outlives the handler and its threads.
struct CloseFixture : ::testing::Test {
    FakeShell shell;
    std::shared_ptr<SharedProject> project = std::make_shared<SharedProject>();
    // Bound to the project when the fixture is constructed, so it has to be declared after it.
    DirtyFlag dirty{*project};
    CountingHost host;
    std::atomic<int>& autosave_removals = host.autosave_removals;
    std::shared_ptr<CloseRequests> requests = std::make_shared<CloseRequests>();
    std::unique_ptr<WindowEvents> events;

    void SetUp() override {
        shell.states().manage(std::make_shared<SharedLocale>());
        shell.states().manage(requests);
        shell.states().manage(project);
        // Short times keep the tests quick. The sleeps of 150 ms below outlast the first, and the
        // one of 400 ms outlasts the second.
        events = std::make_unique<WindowEvents>(shell, host, WindowEvents::Options{50ms, 300ms});
        events->install();
    }
    void TearDown() override { events.reset(); }

    // Runs the main thread's queue until `done` or a generous time-out.
    template <class F>
    bool pump_until(F done) {
        // Up to 400 rounds of 5 ms, about two seconds. The queue runs on the test's own thread,
        // which stands in for the main thread.
        for (int i = 0; i < 400; ++i) {
            shell.run_pending();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST_F(CloseFixture, CleanCloseExitsAtOnceAndDeletesTheAutosaveCopy) {
    shell.request_close();
    EXPECT_TRUE(shell.events_named("request-close").empty());
    EXPECT_EQ(shell.exit_code(), 0);
    EXPECT_EQ(autosave_removals, 1);
    EXPECT_EQ(shell.window_state_saves(), 1);
}

TEST_F(CloseFixture, DirtyCloseAcknowledgedByThePageAsksNothing) {
    dirty = true;
    shell.request_close();
    ASSERT_EQ(shell.events_named("request-close").size(), 1u);
    // The payload is the request's number as text, counting from 1; the page acknowledges with
    // this number.
    EXPECT_EQ(shell.events_named("request-close")[0].payload, "1");
    EXPECT_FALSE(shell.exit_code());
    acknowledge_close_request(*requests, 1);
    // There is no event to wait for when nothing should happen, so the test sleeps past the
    // watchdog's time and then runs the queue, where a box asked for by mistake would show.
    std::this_thread::sleep_for(150ms);
    shell.run_pending();
    EXPECT_TRUE(shell.message_boxes().empty());
    EXPECT_FALSE(shell.exit_code());
}

TEST_F(CloseFixture, FrozenPageGetsTheNativeBoxInTheCurrentLanguage) {
    dirty = true;
    shell.states().state<SharedLocale>().set(kFrench);
    shell.request_close();
    shell.request_close();
    EXPECT_EQ(shell.events_named("request-close")[1].payload, "2");
    // Each unanswered request brings its own box, so two requests give two, and answering one
    // leaves the other usable.
    ASSERT_TRUE(pump_until([&] { return shell.message_boxes().size() == 2; }));
    auto boxes = shell.message_boxes();
    EXPECT_EQ(boxes[0].request.title, translate(kFrench, "window.title"));
    EXPECT_EQ(boxes[0].request.text, translate(kFrench, "dialog.unsaved_changes"));
    EXPECT_EQ(boxes[0].request.buttons, MessageBoxRequest::Buttons::OkCancel);
    EXPECT_EQ(boxes[0].request.icon, MessageBoxRequest::Icon::Warning);
    boxes[0].on_answer(false);  // Cancel keeps the window
    EXPECT_FALSE(shell.exit_code());
    boxes[1].on_answer(true);
    EXPECT_EQ(shell.exit_code(), 0);
    EXPECT_EQ(autosave_removals, 1);
}

TEST_F(CloseFixture, LaterAcknowledgementCoversEarlierRequests) {
    dirty = true;
    shell.request_close();
    shell.request_close();
    // Acknowledging 2 also settles request 1, as the watchdog compares numbers instead of looking
    // for its own.
    acknowledge_close_request(*requests, 2);
    std::this_thread::sleep_for(150ms);
    shell.run_pending();
    EXPECT_TRUE(shell.message_boxes().empty());
}

TEST_F(CloseFixture, SavedWhileTheWatchdogSleptExitsWithoutAsking) {
    dirty = true;
    shell.request_close();
    // The flag is cleared after the request went out, so this passes only if the watchdog reads
    // the flag again when it wakes.
    dirty = false;
    ASSERT_TRUE(pump_until([&] { return shell.exit_code().has_value(); }));
    EXPECT_TRUE(shell.message_boxes().empty());
    EXPECT_EQ(autosave_removals, 1);
}

TEST_F(CloseFixture, WindowGoneWithUnsavedWorkKeepsTheAutosaveCopy) {
    dirty = true;
    shell.request_close();
    shell.set_main_window_exists(false);
    ASSERT_TRUE(pump_until([&] { return shell.exit_code().has_value(); }));
    // With no window there is nowhere to ask, so the program ends but leaves the autosave copy as
    // a way back to the unsaved work.
    EXPECT_EQ(autosave_removals, 0);
    EXPECT_EQ(shell.window_state_saves(), 1);
}

TEST_F(CloseFixture, CloseWindowCommandEndsWhateverTheDirtyFlag) {
    dirty = true;
    close_window(shell, host);
    EXPECT_EQ(shell.exit_code(), 0);
    EXPECT_EQ(autosave_removals, 1);
    // The command neither asks nor clears the flag; it exits and removes the autosave copy as if
    // the user had agreed.
    EXPECT_TRUE(is_project_dirty(shell));
}

TEST_F(CloseFixture, BurstOfMovesSavesTheWindowStateOnce) {
    for (int i = 0; i < 5; ++i) {
        WindowEvent e;
        e.kind = i % 2 ? WindowEvent::Kind::Moved : WindowEvent::Kind::Resized;
        shell.send_window_event(e);
        std::this_thread::sleep_for(10ms);
    }
    // The five events take about 50 ms, well under the 300 ms delay, so nothing may be saved yet.
    // The longer sleep further down gives a second save time to appear.
    EXPECT_EQ(shell.window_state_saves(), 0);
    ASSERT_TRUE(pump_until([&] { return shell.window_state_saves() == 1; }));
    std::this_thread::sleep_for(400ms);
    shell.run_pending();
    EXPECT_EQ(shell.window_state_saves(), 1);
}

}  // namespace
}  // namespace ferrovanta::close_request_test
