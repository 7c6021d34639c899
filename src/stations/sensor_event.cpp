#include "stations/sensor_event.h"

namespace ferrovanta {

namespace detail {

SenderLink::SenderLink(std::shared_ptr<SensorEventQueue> q) : queue(std::move(q)) {
    std::lock_guard lock(queue->mutex);
    ++queue->senders;
}

SenderLink::~SenderLink() {
    std::lock_guard lock(queue->mutex);
    if (--queue->senders == 0) queue->cv.notify_all();
}

}  // namespace detail

bool SensorEventSender::send(const SensorEvent& event) const {
    auto& q = *link_->queue;
    std::lock_guard lock(q.mutex);
    if (q.receiver_gone) return false;
    q.events.push_back(event);
    q.cv.notify_one();
    return true;
}

SensorEventReceiver::~SensorEventReceiver() {
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex);
    queue_->receiver_gone = true;
    queue_->events.clear();
}

std::optional<SensorEvent> SensorEventReceiver::receive(std::stop_token stop) {
    std::unique_lock lock(queue_->mutex);
    queue_->cv.wait(lock, stop, [&] { return !queue_->events.empty() || queue_->senders == 0; });
    if (stop.stop_requested() || queue_->events.empty()) return std::nullopt;
    SensorEvent e = queue_->events.front();
    queue_->events.pop_front();
    return e;
}

std::optional<SensorEvent> SensorEventReceiver::try_receive() {
    std::lock_guard lock(queue_->mutex);
    if (queue_->events.empty()) return std::nullopt;
    SensorEvent e = queue_->events.front();
    queue_->events.pop_front();
    return e;
}

std::pair<SensorEventSender, SensorEventReceiver> sensor_event_channel() {
    auto queue = std::make_shared<detail::SensorEventQueue>();
    auto link = std::make_shared<detail::SenderLink>(queue);
    return {SensorEventSender(std::move(link)), SensorEventReceiver(std::move(queue))};
}

}  // namespace ferrovanta
