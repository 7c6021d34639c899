/*
 * Collects events under a lock and hands them over in one swap, with drain_scheduled_ limiting
 * wake calls to one per drain.
 */
#include "shell/event_queue.h"

#include "shell/shell.h"

namespace ferrovanta {

EventQueue::EventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

Result<void> EventQueue::push(std::string_view name, std::optional<std::string> payload_json) {
    if (!is_valid_event_name(name)) return Err("illegal event name");
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::string(name), std::move(payload_json)});
        if (!drain_scheduled_) {
            drain_scheduled_ = true;
            wake = true;
        }
    }
    if (wake && wake_) wake_();
    return {};
}

std::size_t EventQueue::drain(const std::function<void(PageEvent&)>& deliver) {
    std::deque<PageEvent> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queue_);
        // Cleared together with the swap: a push after this finds the flag down and wakes the host
        // again, whereas a flag left up would strand its event until some other drain.
        drain_scheduled_ = false;
    }
    for (auto& event : batch) deliver(event);
    return batch.size();
}

std::size_t EventQueue::size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace ferrovanta
