// A burst of requests runs the task once, a quiet moment after the last of
// them; a later request runs it again; going away drops a pending run.
#include "common/debounced_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ferrovanta::debounced_task_test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Runs {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    Clock::time_point last;

    void note() {
        std::lock_guard lock(mutex);
        ++count;
        last = Clock::now();
        changed.notify_all();
    }
    bool await(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return count >= n; });
    }
};

TEST(DebouncedTask, ABurstRunsItOnceAQuietMomentAfterTheLastRequest) {
    Runs runs;
    DebouncedTask task("test", 300ms, [&] { runs.note(); });
    Clock::time_point last_request;
    for (int i = 0; i < 20; ++i) {
        task.request();
        last_request = Clock::now();
    }
    ASSERT_TRUE(runs.await(1));
    {
        std::lock_guard lock(runs.mutex);
        EXPECT_EQ(runs.count, 1);
        EXPECT_GE(runs.last - last_request, 300ms);
    }
    task.request();
    ASSERT_TRUE(runs.await(2));
}

TEST(DebouncedTask, GoingAwayDropsAPendingRun) {
    Runs runs;
    const auto start = Clock::now();
    {
        DebouncedTask task("test", 60s, [&] { runs.note(); });
        task.request();
    }
    EXPECT_LT(Clock::now() - start, 30s);
    EXPECT_EQ(runs.count, 0);
}

}  // namespace
}  // namespace ferrovanta::debounced_task_test
