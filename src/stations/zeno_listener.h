#pragma once
// The sensor-node server: nodes connect over TCP and send one line per input
// change; every new or changed input of a connection goes to the hardware
// event channel as a bus-0 sensor event, at a rate each connection is held
// to. Nothing is sent back to a node.

#include <chrono>
#include <cstdint>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/clock.h"
#include "logger/logger.h"
#include "common/result.h"
#include "stations/sensor_event.h"
#include "stations/zeno_line.h"

namespace ferrovanta {

inline constexpr std::uint16_t kZenoPort = 8051;

// Waits for the next connection on `listen_fd` and accepts it, or returns
// early when `wake_fd` becomes readable (the server is stopping). The new
// socket, or the system's text.
using ZenoAccept = std::function<Result<int>(int listen_fd, int wake_fd)>;
Result<int> zeno_accept(int listen_fd, int wake_fd);

struct ZenoListenerOptions {
    std::uint16_t port = kZenoPort;  // 0: one the system picks
    // Each client has a thread of its own. When that many are connected, the
    // one that has sent nothing for the longest is closed to make room for a
    // new one ("log.zeno.client_replaced").
    std::size_t max_clients = 64;
    // A connection that sends nothing for so long is closed
    // ("log.zeno.client_idle"). A node sends only when an input changes, so
    // a layout at rest keeps its nodes quiet for minutes.
    std::chrono::milliseconds idle_timeout{std::chrono::minutes(30)};
    // TCP keep-alive: probes after so long without traffic, then every
    // interval, and the connection ends after that many unanswered: a node
    // that rebooted or lost power leaves no connection behind for long.
    std::chrono::seconds keepalive_idle{60};
    std::chrono::seconds keepalive_interval{10};
    int keepalive_probes = 3;
    // How fast each connection's changes go on ("log.zeno.rate_limited" when
    // it holds some back, at most once a minute per connection).
    ZenoRate rate;
    // After a failed accept. Without it a server out of file descriptors
    // would fail and retry at full speed.
    std::chrono::milliseconds accept_pause{100};
    Clock* clock = nullptr;  // null: the system clock
    std::shared_ptr<Log> log;  // null: a log of the listener's own
    ZenoAccept accept = zeno_accept;
};

class ZenoListener {
public:
    // Stops accepting, ends every client's connection and joins the threads.
    ~ZenoListener();
    ZenoListener(const ZenoListener&) = delete;
    ZenoListener& operator=(const ZenoListener&) = delete;

    std::uint16_t port() const { return port_; }

private:
    friend std::unique_ptr<ZenoListener> start_zeno_listener(SensorEventSender, ZenoListenerOptions);
public:
    // One client's connection, shared by its thread and the accept thread.
    struct Connection {
        Connection(int fd, std::string addr);
        const int fd;
        const std::string addr;
        // When it last sent a byte (steady clock, nanoseconds).
        std::atomic<std::int64_t> heard;
        std::atomic<bool> done{false};
        // Guards the descriptor: the accept thread shuts it down only while
        // the client thread has not closed it.
        std::mutex mutex;
        bool closed = false;
        // Set by the accept thread when it closed this one to make room.
        std::atomic<bool> replaced{false};
    };

private:
    struct Client {
        std::jthread thread;
        std::shared_ptr<Connection> connection;
    };

    ZenoListener(int listen_fd, int wake_fd, std::uint16_t port, SensorEventSender sender,
                 ZenoListenerOptions options);
    void accept_loop(std::stop_token stop);
    void serve(int fd);

    const int listen_fd_;
    const int wake_fd_;  // readable once the server stops
    const std::uint16_t port_;
    SensorEventSender sender_;
    ZenoListenerOptions options_;
    std::list<Client> clients_;  // the accept thread's own
    std::jthread accept_thread_;
};

// Logs "log.zeno.starting", listens on every IPv4 address at the options'
// port ("log.zeno.listener_started" with the bound port) and accepts nodes
// until the server goes. When the port cannot be had: "log.zeno.bind_failed"
// and null; the program runs on without sensor nodes.
std::unique_ptr<ZenoListener> start_zeno_listener(SensorEventSender sender, ZenoListenerOptions options = {});

// One node's connection, until it ends, stays idle beyond the options' time,
// is shut down or `wake_fd` becomes readable: its lines become events on
// `sender`, each input forwarded when first reported and when it changes,
// at the options' rate. Closes the descriptor.
void zeno_client_loop(ZenoListener::Connection& connection, int wake_fd, const SensorEventSender& sender,
                      const ZenoListenerOptions& options);

}  // namespace ferrovanta
