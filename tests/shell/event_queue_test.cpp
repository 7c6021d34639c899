/*
 * Checks how events pass from emitting threads to the main loop. A push stores the event and calls
 * the wake function once per batch; in the threaded test that wake posts a drain to a MainLoop,
 * and the drain delivers on the loop's thread. Emitters therefore never wait for the receiver, and
 * order holds within each thread. The loop itself runs posted tasks in order and refuses new ones
 * once it has ended.
 */
#include "shell/event_queue.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <thread>
#include <vector>

#include "shell/main_loop.h"

namespace ferrovanta::event_queue_test {
namespace {

TEST(EventQueue, DeliversInOrderAndWakesOncePerBatch) {
    int wakes = 0;
    EventQueue queue([&] { ++wakes; });
    ASSERT_TRUE(queue.push("a", std::nullopt).has_value());
    ASSERT_TRUE(queue.push("b", std::string("{\"n\":2}")).has_value());
    // A refused name is not stored either: the drain below counts two events, not three.
    EXPECT_FALSE(queue.push("not valid", std::nullopt).has_value());
    // The push of "a" woke the receiver; "b" joined the batch that was already announced.
    EXPECT_EQ(wakes, 1);

    std::vector<std::string> seen;
    EXPECT_EQ(queue.drain([&](PageEvent& e) { seen.push_back(e.name + (e.payload_json ? *e.payload_json : "-")); }),
              2u);
    EXPECT_EQ(seen, (std::vector<std::string>{"a-", "b{\"n\":2}"}));
    // The drain made the queue ready to wake again, so the next push brings the second wake.
    ASSERT_TRUE(queue.push("c", std::nullopt).has_value());
    EXPECT_EQ(wakes, 2);
}

TEST(EventQueue, AnEventEmittedDuringDeliveryWaitsForTheNextBatch) {
    int wakes = 0;
    EventQueue queue([&] { ++wakes; });
    ASSERT_TRUE(queue.push("first", std::nullopt).has_value());
    std::vector<std::string> seen;
    // A listener that emits must not deadlock on the queue's lock.
    queue.drain([&](PageEvent& e) {
        seen.push_back(e.name);
        (void)queue.push("echo", std::nullopt);
    });
    // A drain delivers what was queued when it began. The echo pushed meanwhile is left for later
    // but asks for its own wake, hence 2; without that wake it would lie in the queue unnoticed.
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
    EXPECT_EQ(wakes, 2);
    queue.drain([&](PageEvent& e) { seen.push_back(e.name); });
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "echo"}));
}

// Eight threads emit while the main thread is busy with a long task: no emit
// waits for the main thread, and after it frees up every event arrives, each
// thread's events in their own order.
TEST(EventQueue, EightThreadsEmitWhileTheMainThreadIsBusy) {
    MainLoop loop;
    // The wake function needs the queue, which is still being constructed when the lambda is made.
    // The pointer is set before the first push, and so before the first wake.
    EventQueue* queue_ptr = nullptr;
    // Written on the loop thread alone and read here after main.join(), so it needs no lock.
    std::vector<std::pair<int, int>> delivered;
    EventQueue queue([&] {
        (void)loop.post([&] {
            queue_ptr->drain([&](PageEvent& e) {
                const std::string& p = *e.payload_json;  // "[thread,index]"
                int t = 0, i = 0;
                // For "[3,17]", reading starts behind the bracket and stops at the comma with t =
                // 3. r.ptr is that comma, so the second read starts one further and stops at the
                // closing bracket with i = 17.
                auto r = std::from_chars(p.data() + 1, p.data() + p.size(), t);
                std::from_chars(r.ptr + 1, p.data() + p.size(), i);
                delivered.emplace_back(t, i);
            });
        });
    });
    queue_ptr = &queue;
    std::thread main([&] { loop.run(); });

    std::atomic<bool> release{false};
    // Holds the loop thread until release is set. A drain posted later has to queue behind this
    // task.
    ASSERT_TRUE(loop.post([&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }).has_value());

    constexpr int kThreads = 8, kPerThread = 2000;
    std::vector<std::thread> emitters;
    for (int t = 0; t < kThreads; ++t) {
        emitters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) (void)queue.push("tick", fmt::format("[{},{}]", t, i));
        });
    }
    for (auto& e : emitters) e.join();  // would hang if emit waited for the busy main thread
    // No drain can have run yet, so all 8 * 2000 = 16000 events are still waiting.
    EXPECT_EQ(queue.size(), static_cast<std::size_t>(kThreads * kPerThread));
    release = true;

    // Tasks run in order, so this one comes after the drain that the emitters' first push posted.
    // Once done is set, everything has been delivered.
    std::atomic<bool> done{false};
    ASSERT_TRUE(loop.post([&] { done = true; }).has_value());
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    loop.quit();
    main.join();

    ASSERT_EQ(delivered.size(), static_cast<std::size_t>(kThreads * kPerThread));
    // next[t] is the index due from thread t. Threads may interleave, but each must count 0, 1, 2
    // and so on without a gap or a repeat.
    std::vector<int> next(kThreads, 0);
    for (auto [t, i] : delivered) {
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
}

TEST(MainLoop, RunsTasksInOrderOnItsThreadAndRefusesThemOnceEnded) {
    MainLoop loop;
    std::vector<int> order;
    std::thread::id task_thread;
    // Posting works before run() is called; the tasks wait until the runner thread enters the
    // loop.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(loop.post([&, i] { order.push_back(i); task_thread = std::this_thread::get_id(); }).has_value());
    ASSERT_TRUE(loop.post([&] { EXPECT_TRUE(loop.on_loop_thread()); loop.quit(); }).has_value());
    std::thread runner([&] { loop.run(); });
    // After the join nobody writes order and task_thread any more, so they can be read without a
    // lock.
    runner.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_NE(task_thread, std::this_thread::get_id());
    EXPECT_FALSE(loop.on_loop_thread());
    EXPECT_FALSE(loop.post([] {}).has_value());
}

}  // namespace
}  // namespace ferrovanta::event_queue_test
