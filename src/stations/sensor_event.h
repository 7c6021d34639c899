#pragma once
// The hardware event channel: sensor changes from the sensor-node server, the
// station workers and the page's simulated toggles, carried to the one
// hardware event loop. Any number of senders, one receiver, and sends that
// never block. It holds at most one event per input (source, bus, module and
// input): a change of an input whose last change is still waiting replaces
// that change's state in its place in the queue, so a flood of changes
// coalesces into the last state of each input, and the queue never holds
// more events than there are inputs.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace ferrovanta {

// Numbered as the event's source byte; no sender uses 1.
enum class SensorEventSource : std::uint8_t { Hardware = 0, Simulated = 2 };

struct SensorEvent {
    bool state = false;
    SensorEventSource source = SensorEventSource::Hardware;
    std::uint8_t bus = 0;  // 0 sensor node, 1 R-Bus, 2 S88, 3 RS
    std::uint8_t module = 0;
    std::uint8_t input = 0;

    bool operator==(const SensorEvent&) const = default;
};

namespace detail {
struct SensorEventQueue {
    std::mutex mutex;
    std::condition_variable_any cv;
    // The inputs with a waiting state, in the order of their first waiting
    // change, and that state.
    std::deque<std::uint32_t> order;
    std::unordered_map<std::uint32_t, bool> waiting;
    std::size_t senders = 0;
    bool receiver_gone = false;
};
// One per live sender: the last one to go tells the receiver.
struct SenderLink {
    explicit SenderLink(std::shared_ptr<SensorEventQueue> q);
    ~SenderLink();
    SenderLink(const SenderLink&) = delete;
    SenderLink& operator=(const SenderLink&) = delete;
    std::shared_ptr<SensorEventQueue> queue;
};
}  // namespace detail

// Copies share the channel; the channel closes when the last copy goes.
class SensorEventSender {
public:
    // False when the receiver is gone; the event is dropped. When the
    // event's input still has a change waiting, this state replaces it.
    bool send(const SensorEvent& event) const;

private:
    friend std::pair<SensorEventSender, class SensorEventReceiver> sensor_event_channel();
    explicit SensorEventSender(std::shared_ptr<detail::SenderLink> link) : link_(std::move(link)) {}
    std::shared_ptr<detail::SenderLink> link_;
};

class SensorEventReceiver {
public:
    SensorEventReceiver(SensorEventReceiver&&) = default;
    SensorEventReceiver& operator=(SensorEventReceiver&&) = default;
    SensorEventReceiver(const SensorEventReceiver&) = delete;
    SensorEventReceiver& operator=(const SensorEventReceiver&) = delete;
    ~SensorEventReceiver();

    // Waits for the next event; none once every sender is gone and the queue
    // is empty, or once `stop` is requested.
    std::optional<SensorEvent> receive(std::stop_token stop = {});
    // The next event when one is queued, without waiting.
    std::optional<SensorEvent> try_receive();
    // How many events wait.
    std::size_t waiting() const;

private:
    friend std::pair<SensorEventSender, SensorEventReceiver> sensor_event_channel();
    explicit SensorEventReceiver(std::shared_ptr<detail::SensorEventQueue> q) : queue_(std::move(q)) {}
    std::shared_ptr<detail::SensorEventQueue> queue_;
};

std::pair<SensorEventSender, SensorEventReceiver> sensor_event_channel();

// Managed state: the sender through which the page's simulated sensor toggles
// reach the hardware event loop.
class SharedEventTx {
public:
    explicit SharedEventTx(SensorEventSender sender) : sender_(std::move(sender)) {}
    bool send(const SensorEvent& event) {
        std::lock_guard lock(mutex_);
        return sender_.send(event);
    }

private:
    std::mutex mutex_;
    SensorEventSender sender_;
};

}  // namespace ferrovanta
