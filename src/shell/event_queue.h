#pragma once
// The one FIFO of events to the page. Any thread pushes; the host drains it on
// its main thread, in order and in batches. A push holds the lock only to append,
// and delivery happens with the lock released, so a slow page or a listener that
// emits in turn can never stall the threads that report changes.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ferrovanta {

struct PageEvent {
    std::string name;
    std::optional<std::string> payload_json;
};

class EventQueue {
public:
    // `wake` is called once for each empty-to-filled transition, outside the
    // lock, so the host schedules one drain. It must not block.
    explicit EventQueue(std::function<void()> wake);

    // Fails only for an illegal event name.
    Result<void> push(std::string_view name, std::optional<std::string> payload_json);

    // Hands every event queued so far to `deliver`, oldest first. Events pushed
    // meanwhile wait for the next drain (and wake the host again). Returns the
    // number delivered.
    std::size_t drain(const std::function<void(PageEvent&)>& deliver);

    std::size_t size() const;

private:
    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::deque<PageEvent> queue_;
    bool drain_scheduled_ = false;
};

}  // namespace ferrovanta
