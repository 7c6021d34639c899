#pragma once
// Lets go of large objects on a thread of its own, so that the thread that
// drops them does not wait for every allocation inside to be freed: a load
// replaces the open project and answers the page while the old one is freed.
// Once the queue is empty, the freed memory goes back to the system after a
// quiet moment (return_free_memory_when_quiet). The worker starts with the
// first object; destroying the releaser frees what is still queued and joins
// it. Without a thread, an object is freed at once.
//
//   BackgroundRelease release;
//   release.release(std::move(old_project));   // old_project is freed later

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace ferrovanta {

class BackgroundRelease {
public:
    BackgroundRelease() = default;
    ~BackgroundRelease();
    BackgroundRelease(const BackgroundRelease&) = delete;
    BackgroundRelease& operator=(const BackgroundRelease&) = delete;

    template <class T>
    void release(T value) {
        push(std::make_unique<Held<T>>(std::move(value)));
    }
    // Returns once everything handed over before the call is freed.
    void drain();

private:
    struct Item {
        virtual ~Item() = default;
    };
    template <class T>
    struct Held final : Item {
        explicit Held(T v) : value(std::move(v)) {}
        T value;
    };

    void push(std::unique_ptr<Item> item);
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::deque<std::unique_ptr<Item>> queue_;
    bool busy_ = false;
    std::jthread worker_;  // last: it stops and joins before the queue goes
};

}  // namespace ferrovanta
