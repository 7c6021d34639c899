// The forward pass's thread pool: every index handed out once, by threads the
// pool owns and names, and a pool that ends at once when it goes.

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "voice/compute_pool.h"

namespace ferrovanta::voice::compute_pool_test {
namespace {

TEST(ComputePool, EveryIndexIsHandedOutOnce) {
    struct Case {
        std::size_t threads, count, grain;
    };
    const Case cases[] = {{1, 10, 1}, {4, 0, 1}, {4, 3, 1}, {4, 1000, 7}, {4, 1000, 2000}, {3, 1001, 1}};
    for (const Case& c : cases) {
        ComputePool pool(c.threads);
        EXPECT_EQ(pool.threads(), c.threads);
        // Twice: the second job finds the workers waiting again.
        for (int round = 0; round < 2; ++round) {
            std::vector<std::atomic<int>> seen(c.count);
            pool.parallel_for(c.count, c.grain, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) seen[i]++;
            });
            for (std::size_t i = 0; i < c.count; ++i)
                ASSERT_EQ(seen[i].load(), 1) << c.threads << " threads, " << c.count << " items, index " << i;
        }
    }
}

// Jobs back to back as a step hands them out, some with fewer shares than
// workers: a worker left without a share never takes one of the next job.
TEST(ComputePool, JobsBackToBackWithFewerSharesEachRunOnce) {
    ComputePool pool(4);
    for (int job = 0; job < 2000; ++job) {
        const std::size_t count = job % 3 == 0 ? 2 : 64;
        std::vector<std::atomic<int>> seen(count);
        pool.parallel_for(count, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) seen[i]++;
        });
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i].load(), 1) << "job " << job << ", index " << i;
    }
}

TEST(ComputePool, WorkersAreNamedAndLeaveWithThePool) {
    std::mutex mutex;
    std::set<std::string> names;
    {
        ComputePool pool(3);
        // Enough parts that each worker takes one.
        pool.parallel_for(3, 1, [&](std::size_t, std::size_t) {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            std::lock_guard lock(mutex);
            names.insert(name);
        });
    }
    EXPECT_TRUE(names.contains("voice-1")) << *names.begin();
    EXPECT_TRUE(names.contains("voice-2"));
    EXPECT_EQ(names.size(), 3u);
}

}  // namespace
}  // namespace ferrovanta::voice::compute_pool_test
