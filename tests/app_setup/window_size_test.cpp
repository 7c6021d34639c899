/*
 * Covers how a window size is read from the command line and how it becomes a resize request to
 * the shell. The parsing tests expect an unreadable value to be passed over without disturbing the
 * other dimension. The geometry tests check the target arithmetic alone first, then the thread
 * that compares the window's scales and hands the resize to the main thread. FakeShell holds that
 * task until run_pending, so a test can look at the window or change it in between.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app_setup/window_size.h"
#include "json/writer.h"
#include "shell/fake_shell.h"

namespace ferrovanta::window_size_test {
namespace {

WindowSizeArgs parse(std::vector<std::string_view> args) { return parse_window_size_args(args); }

TEST(WindowSizeArgsTest, CommandLineForms) {
    struct Case {
        std::vector<std::string_view> args;
        WindowSizeArgs expected;
    };
    // The last readable value wins, so "x" after 1000 leaves 1000 standing. In "-w -h 700" the
    // "-h" is taken as the width's value, and the 700 then belongs to no option. A value must be a
    // number from its first to its last character, which rules out "1,5" and " 10". Too large a
    // number becomes infinity and too small a one 0.
    const std::vector<Case> cases = {
        {{}, {}},
        {{"-w", "1200", "-h", "800"}, {1200.0, 800.0}},
        {{"--height", "900", "--width", "1440.5"}, {1440.5, 900.0}},
        {{"-w"}, {}},
        {{"-w", "abc", "-h", "700"}, {std::nullopt, 700.0}},
        {{"-w", "1000", "-w", "x"}, {1000.0, std::nullopt}},
        {{"-w", "1000", "-w", "+1.5e3"}, {1500.0, std::nullopt}},
        {{"-w", "-h", "700"}, {}},
        {{"-W", "1000", "--Width", "1000", "--width=1000"}, {}},
        {{"file.fvx", "-h", "-20"}, {std::nullopt, -20.0}},
        {{"-w", "1,5"}, {}},
        {{"-w", " 10"}, {}},
        {{"-w", "--5"}, {}},
        {{"-w", "nan(1)"}, {}},
        {{"-w", "1e400", "-h", "1e-400"}, {INFINITY, 0.0}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (auto a : c.args) shown += std::string(a) + " ";
        EXPECT_EQ(parse(c.args), c.expected) << shown;
    }
}

TEST(WindowSizeArgsTest, InfinityAndNanInAnyCase) {
    EXPECT_EQ(parse({"-w", "INF"}).width, INFINITY);
    EXPECT_EQ(parse({"-w", "-Infinity"}).width, -INFINITY);
    auto nan = parse({"-h", "NaN"}).height;
    ASSERT_TRUE(nan);
    // NaN is not equal to itself, so a comparison as in the other cases would fail.
    EXPECT_TRUE(std::isnan(*nan));
    EXPECT_FALSE(parse({"-w", "infinit"}).width);
}

// GTK sets the process locale from the environment; a comma-decimal locale
// must change neither how "1440.5" is read nor how numbers are written.
TEST(WindowSizeArgsTest, PointUnderCommaDecimalLocale) {
    const char* set = std::setlocale(LC_ALL, "fr_FR.UTF-8");
    if (!set) GTEST_SKIP() << "fr_FR.UTF-8 is not generated on this machine";
    // Makes sure the locale really uses the comma; with a point the checks below would prove
    // nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(parse({"--width", "1440.5"}).width, 1440.5);
    EXPECT_FALSE(parse({"--width", "1440,5"}).width);
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    w.f64(1440.5);
    w.f64(1.5e-7);
    w.f32(0.25f);
    w.end_array();
    EXPECT_EQ(out, "[1440.5,1.5e-7,0.25]");
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

TEST(WindowGeometryTest, TargetAddsTheFrameAndClamps) {
    WindowMetrics m;
    m.inner_width = 600;   // logical: 900 physical at scale 1.5
    m.inner_height = 400;
    m.outer_width = 608;
    m.outer_height = 420;
    // The frame is the outer size minus the inner one, here 8 by 20. A width of 800 becomes 808,
    // and the missing height keeps the present outer 420.
    EXPECT_EQ(window_geometry_target({800.0, std::nullopt}, m), (WindowSizeTarget{808, 420}));
    EXPECT_EQ(window_geometry_target({std::nullopt, 300.0}, m), (WindowSizeTarget{608, 320}));
    // The frame is added before the clamp: 0 + 8 stays 8, while -50 + 20 = -30 is raised to 1.
    EXPECT_EQ(window_geometry_target({0.0, -50.0}, m), (WindowSizeTarget{8, 1}));
    // A huge finite width is cut to 32767, whereas an infinite height counts as not given.
    EXPECT_EQ(window_geometry_target({1e9, INFINITY}, m), (WindowSizeTarget{32767, 420}));
    EXPECT_EQ(window_geometry_target({NAN, NAN}, m), (WindowSizeTarget{608, 420}));
    // Without metrics there is no frame to add and no present size to keep, so the missing width
    // becomes 1600 and the 700 is used as it is.
    EXPECT_EQ(window_geometry_target({std::nullopt, 700.0}, std::nullopt), (WindowSizeTarget{1600, 700}));
}

TEST(WindowGeometryTest, ThreadWaitsForMatchingScaleThenResizesOnMain) {
    FakeShell shell;
    WindowMetrics m;
    m.scale_factor = 1.0;
    m.monitor_scale_factor = 1.0;
    // Equal inner and outer sizes mean no frame, so the request shows the wanted width unchanged.
    m.inner_width = m.outer_width = 1000;
    m.inner_height = m.outer_height = 700;
    shell.set_window_metrics(m);
    std::thread t([&] { window_geometry_thread(shell, {1200.0, std::nullopt}, std::chrono::milliseconds(0)); });
    t.join();
    EXPECT_TRUE(shell.inner_size_requests().empty());  // queued for the main thread
    shell.run_pending();
    ASSERT_EQ(shell.inner_size_requests().size(), 1u);
    EXPECT_EQ(shell.inner_size_requests()[0], (std::pair<double, double>{1200, 700}));
}

TEST(WindowGeometryTest, ScalesThatNeverAgreeStillResizeAfterFiftyLooks) {
    FakeShell shell;
    WindowMetrics m;
    // The two scales differ for the whole test. With a pause of 0 ms the looks are used up at
    // once, and the join returns because the thread stops waiting.
    m.scale_factor = 2.0;
    m.monitor_scale_factor = 1.0;
    m.inner_width = m.outer_width = 1000;
    m.inner_height = m.outer_height = 700;
    shell.set_window_metrics(m);
    std::thread t([&] { window_geometry_thread(shell, {std::nullopt, 500.0}, std::chrono::milliseconds(0)); });
    t.join();
    shell.run_pending();
    ASSERT_EQ(shell.inner_size_requests().size(), 1u);
    EXPECT_EQ(shell.inner_size_requests()[0], (std::pair<double, double>{1000, 500}));
}

TEST(WindowGeometryTest, NothingHappensWhenTheWindowIsGoneBeforeTheTask) {
    FakeShell shell;
    std::thread t([&] { window_geometry_thread(shell, {800.0, 600.0}, std::chrono::milliseconds(0)); });
    t.join();
    // The window disappears after the thread has ended but before its task runs, so the task
    // itself has to check for it.
    shell.set_main_window_exists(false);
    shell.run_pending();
    EXPECT_TRUE(shell.inner_size_requests().empty());
}

}  // namespace
}  // namespace ferrovanta::window_size_test
