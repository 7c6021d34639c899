// Objects handed to the release thread are freed there, drain() waits for
// them, and destroying the releaser frees what is still queued.
#include "common/background_release.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace ferrovanta::background_release_test {
namespace {

// Notes where it was freed; the first of a kind may hold the worker until the
// test lets it go.
struct Noted {
    std::atomic<int>* freed;
    std::atomic<bool>* elsewhere;
    std::shared_future<void> hold;
    std::thread::id caller = std::this_thread::get_id();

    Noted(std::atomic<int>& f, std::atomic<bool>& e, std::shared_future<void> h = {})
        : freed(&f), elsewhere(&e), hold(std::move(h)) {}
    Noted(Noted&& o) noexcept : freed(o.freed), elsewhere(o.elsewhere), hold(std::move(o.hold)), caller(o.caller) {
        o.freed = nullptr;
    }
    ~Noted() {
        if (!freed) return;  // moved from
        if (hold.valid()) hold.wait();
        if (std::this_thread::get_id() != caller) *elsewhere = true;
        ++*freed;
    }
};

TEST(BackgroundRelease, FreesOnItsOwnThreadAndDrains) {
    std::atomic<int> freed = 0;
    std::atomic<bool> elsewhere = false;
    BackgroundRelease release;
    release.drain();  // nothing handed over yet
    for (int i = 0; i < 3; ++i) release.release(Noted(freed, elsewhere));
    release.release(std::vector<int>(1000, 7));
    release.drain();
    EXPECT_EQ(freed, 3);
    EXPECT_TRUE(elsewhere);
}

TEST(BackgroundRelease, GoingAwayFreesWhatIsStillQueued) {
    std::atomic<int> freed = 0;
    std::atomic<bool> elsewhere = false;
    std::promise<void> let_go;
    {
        std::optional<BackgroundRelease> release(std::in_place);
        release->release(Noted(freed, elsewhere, let_go.get_future().share()));  // holds the worker
        for (int i = 0; i < 4; ++i) release->release(Noted(freed, elsewhere));
        std::thread opener([&] { let_go.set_value(); });
        release.reset();
        opener.join();
    }
    EXPECT_EQ(freed, 5);
}

}  // namespace
}  // namespace ferrovanta::background_release_test
