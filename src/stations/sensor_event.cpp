/*
 * Implements the channel as a shared, mutex-guarded queue: a list of packed input keys gives the
 * order, and a map holds the latest state for each key. Both change together under the lock, so a
 * key is in one exactly when it is in the other. Senders share one link object whose destruction
 * wakes the receiver for the last time.
 */
#include "stations/sensor_event.h"

namespace ferrovanta {

namespace detail {

SenderLink::SenderLink(std::shared_ptr<SensorEventQueue> q) : queue(std::move(q)) {
    std::lock_guard lock(queue->mutex);
    ++queue->senders;
}

SenderLink::~SenderLink() {
    std::lock_guard lock(queue->mutex);
    // Wakes a receiver blocked on an empty queue; it then finds no senders left and returns none.
    if (--queue->senders == 0) queue->cv.notify_all();
}

std::uint32_t input_key(const SensorEvent& e) {
    // One byte per field: source 2, bus 3, module 5, input 6 give 0x02030506. take_first unpacks
    // the same layout, so both must change together.
    return static_cast<std::uint32_t>(e.source) << 24 | static_cast<std::uint32_t>(e.bus) << 16 |
           static_cast<std::uint32_t>(e.module) << 8 | e.input;
}

// Called with the queue's lock held and an event waiting.
SensorEvent take_first(SensorEventQueue& q) {
    const std::uint32_t key = q.order.front();
    q.order.pop_front();
    const auto at = q.waiting.find(key);
    const bool state = at->second;
    q.waiting.erase(at);
    return SensorEvent{state, static_cast<SensorEventSource>(key >> 24), static_cast<std::uint8_t>(key >> 16),
                       static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key)};
}

}  // namespace detail

bool SensorEventSender::send(const SensorEvent& event) const {
    auto& q = *link_->queue;
    std::lock_guard lock(q.mutex);
    if (q.receiver_gone) return false;
    const std::uint32_t key = detail::input_key(event);
    const auto [at, inserted] = q.waiting.try_emplace(key, event.state);
    if (!inserted) {
        // The key is already queued; a second entry would outlive its state in the map and break
        // take_first.
        at->second = event.state;
        return true;
    }
    q.order.push_back(key);
    q.cv.notify_one();
    return true;
}

SensorEventReceiver::~SensorEventReceiver() {
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex);
    queue_->receiver_gone = true;
    queue_->order.clear();
    queue_->waiting.clear();
}

std::optional<SensorEvent> SensorEventReceiver::receive(std::stop_token stop) {
    std::unique_lock lock(queue_->mutex);
    queue_->cv.wait(lock, stop, [&] { return !queue_->order.empty() || queue_->senders == 0; });
    // A requested stop wins over waiting events, while events left by departed senders are still
    // delivered.
    if (stop.stop_requested() || queue_->order.empty()) return std::nullopt;
    return detail::take_first(*queue_);
}

std::optional<SensorEvent> SensorEventReceiver::try_receive() {
    std::lock_guard lock(queue_->mutex);
    if (queue_->order.empty()) return std::nullopt;
    return detail::take_first(*queue_);
}

std::size_t SensorEventReceiver::waiting() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->order.size();
}

std::pair<SensorEventSender, SensorEventReceiver> sensor_event_channel() {
    auto queue = std::make_shared<detail::SensorEventQueue>();
    auto link = std::make_shared<detail::SenderLink>(queue);
    return {SensorEventSender(std::move(link)), SensorEventReceiver(std::move(queue))};
}

}  // namespace ferrovanta
