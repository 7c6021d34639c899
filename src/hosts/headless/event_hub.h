#pragma once
// The page's events as the headless host streams them: each delivered event gets
// the next id and enters a ring of the last 10,000 (and at most 64 MB held: a
// terrain event is megabytes, and sculpting sends one per stroke), from which
// every event-stream client reads at its own pace, and from which a client that
// reconnects with Last-Event-ID gets what it missed.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/event_queue.h"

namespace ferrovanta {

inline constexpr std::size_t kEventReplayCapacity = 10000;
// The bytes the ring holds at most (held_bytes of its events); the newest
// event stays whatever its size.
inline constexpr std::size_t kEventReplayBytes = 64u << 20;

struct StreamedEvent {
    std::uint64_t id = 0;
    std::string name;
    std::optional<std::string> payload_json;
};

// What an event in the ring takes from the heap: the record with its share
// of the ring, and the buffers of its texts at their capacity (a text written
// by appending has up to twice its length).
std::size_t held_bytes(const StreamedEvent& event);

class EventHub {
public:
    explicit EventHub(std::size_t capacity = kEventReplayCapacity, std::size_t max_bytes = kEventReplayBytes)
        : capacity_(capacity), max_bytes_(max_bytes) {}

    // Called on the main thread, in delivery order. Returns the event's id.
    std::uint64_t publish(std::string name, std::optional<std::string> payload_json);

    // Several events in order under one lock and one wake-up, so that a reader
    // finds them all and sends them as one batch. Returns the last one's id (0
    // for none).
    std::uint64_t publish_all(std::vector<PageEvent> events);

    // The id the next event will get (the first is 1).
    std::uint64_t next_id() const;

    // The held_bytes of the events in the ring.
    std::size_t held_bytes() const;

    // Events with an id of at least `from`, waiting up to `timeout_ms` for the
    // first when there is none yet. Events already gone from the ring are
    // skipped. Returns empty on time-out or once stopped.
    std::vector<std::shared_ptr<const StreamedEvent>> wait_from(std::uint64_t from, int timeout_ms);
    std::vector<std::shared_ptr<const StreamedEvent>> wait_from(std::uint64_t from, std::chrono::microseconds timeout);

    void stop();
    bool stopped() const;

private:
    std::size_t capacity_;
    std::size_t max_bytes_;
    std::size_t bytes_ = 0;  // held_bytes of the ring's events
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<const StreamedEvent>> ring_;
    std::uint64_t next_id_ = 1;
    bool stopped_ = false;
};

}  // namespace ferrovanta
