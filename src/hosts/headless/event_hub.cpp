#include "hosts/headless/event_hub.h"

#include <chrono>

namespace ferrovanta {

namespace {

// The heap block of a text: none while it fits in the string itself, else its
// capacity and the terminating zero.
std::size_t heap_bytes(const std::string& s) {
    const auto* inside = reinterpret_cast<const char*>(&s);
    if (s.data() >= inside && s.data() < inside + sizeof s) return 0;
    return s.capacity() + 1;
}

// A text with much more room than it uses is copied at its length before the
// ring keeps it: the ring then holds twice as many of the large events, and
// the room goes back to the heap for the next event's text.
void drop_spare_room(std::string& s) {
    const std::size_t spare = s.capacity() - s.size();
    if (spare >= 4096 && spare >= s.size() / 4) s.shrink_to_fit();
}

}  // namespace

std::size_t held_bytes(const StreamedEvent& e) {
    // The record, the shared pointer's control block beside it, the ring's slot.
    constexpr std::size_t kRecord = sizeof(StreamedEvent) + 2 * sizeof(std::shared_ptr<StreamedEvent>);
    return kRecord + heap_bytes(e.name) + (e.payload_json ? heap_bytes(*e.payload_json) : 0);
}

std::uint64_t EventHub::publish(std::string name, std::optional<std::string> payload_json) {
    std::vector<PageEvent> one;
    one.push_back({std::move(name), std::move(payload_json)});
    return publish_all(std::move(one));
}

std::uint64_t EventHub::publish_all(std::vector<PageEvent> events) {
    if (events.empty()) return 0;
    // Built outside the lock: a 2.7 MB payload is moved, never copied under it.
    std::vector<std::shared_ptr<StreamedEvent>> made;
    made.reserve(events.size());
    for (auto& e : events) {
        auto event = std::make_shared<StreamedEvent>();
        event->name = std::move(e.name);
        event->payload_json = std::move(e.payload_json);
        if (event->payload_json) drop_spare_room(*event->payload_json);
        made.push_back(std::move(event));
    }
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto& event : made) {
            id = next_id_++;
            event->id = id;
            bytes_ += ferrovanta::held_bytes(*event);
            ring_.push_back(std::move(event));
        }
        // Clients still sending an event keep it alive; only the ring lets go.
        while (ring_.size() > 1 && (ring_.size() > capacity_ || bytes_ > max_bytes_)) {
            bytes_ -= ferrovanta::held_bytes(*ring_.front());
            ring_.pop_front();
        }
    }
    cv_.notify_all();
    return id;
}

std::uint64_t EventHub::next_id() const {
    std::lock_guard lock(mutex_);
    return next_id_;
}

std::size_t EventHub::held_bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::vector<std::shared_ptr<const StreamedEvent>> EventHub::wait_from(std::uint64_t from, int timeout_ms) {
    return wait_from(from, std::chrono::milliseconds(timeout_ms));
}

std::vector<std::shared_ptr<const StreamedEvent>> EventHub::wait_from(std::uint64_t from,
                                                                      std::chrono::microseconds timeout) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return stopped_ || next_id_ > from; });
    std::vector<std::shared_ptr<const StreamedEvent>> out;
    if (stopped_ || ring_.empty() || next_id_ <= from) return out;
    std::uint64_t first = ring_.front()->id;
    std::size_t start = from > first ? static_cast<std::size_t>(from - first) : 0;
    out.reserve(ring_.size() - start);
    for (std::size_t i = start; i < ring_.size(); ++i) out.push_back(ring_[i]);
    return out;
}

void EventHub::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    cv_.notify_all();
}

bool EventHub::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

}  // namespace ferrovanta
