#pragma once
// The page's events as the headless host streams them: each delivered event gets
// the next id and enters a ring of the last 10,000, from which every event-stream
// client reads at its own pace, and from which a client that reconnects with
// Last-Event-ID gets what it missed.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ferrovanta {

inline constexpr std::size_t kEventReplayCapacity = 10000;

struct StreamedEvent {
    std::uint64_t id = 0;
    std::string name;
    std::optional<std::string> payload_json;
};

class EventHub {
public:
    explicit EventHub(std::size_t capacity = kEventReplayCapacity) : capacity_(capacity) {}

    // Called on the main thread, in delivery order. Returns the event's id.
    std::uint64_t publish(std::string name, std::optional<std::string> payload_json);

    // The id the next event will get (the first is 1).
    std::uint64_t next_id() const;

    // Events with an id of at least `from`, waiting up to `timeout_ms` for the
    // first when there is none yet. Events already gone from the ring are
    // skipped. Returns empty on time-out or once stopped.
    std::vector<std::shared_ptr<const StreamedEvent>> wait_from(std::uint64_t from, int timeout_ms);

    void stop();
    bool stopped() const;

private:
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<const StreamedEvent>> ring_;
    std::uint64_t next_id_ = 1;
    bool stopped_ = false;
};

}  // namespace ferrovanta
