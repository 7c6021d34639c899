#pragma once
// A stand-in Z21 on a loopback UDP port, for tests and benchmarks: it records
// every datagram it gets, sends what it is told to the last sender, and, when
// asked to, answers each status request as a station would.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/result.h"
#include "stations/udp_socket.h"

namespace ferrovanta::z21 {

class Z21Peer {
public:
    using Datagram = std::vector<std::uint8_t>;

    // Bound to 127.0.0.1 on a port the system picks.
    static Result<std::unique_ptr<Z21Peer>> start();
    ~Z21Peer();
    Z21Peer(const Z21Peer&) = delete;
    Z21Peer& operator=(const Z21Peer&) = delete;

    std::uint16_t port() const { return port_; }

    // Every datagram received so far, oldest first.
    std::vector<Datagram> received() const;
    void clear();
    // Waits until `done` holds for what was received, at most `limit`.
    bool await(const std::function<bool(const std::vector<Datagram>&)>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Waits until `datagram` was received `times` times in all.
    bool await_datagram(const Datagram& datagram, std::size_t times = 1,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    // To whoever sent the last datagram; false before anyone has.
    bool send(const Datagram& datagram);
    // From now on each LAN_X_GET_STATUS is answered with this status byte;
    // none: nothing is answered.
    void answer_status(std::optional<std::uint8_t> status);

private:
    Z21Peer(UdpSocket socket, std::uint16_t port) : socket_(std::move(socket)), port_(port) {}
    void run(std::stop_token stop);

    UdpSocket socket_;
    const std::uint16_t port_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<Datagram> received_;
    UdpEndpoint client_;
    std::optional<std::uint8_t> status_;
    std::jthread thread_;  // last: stopped before the rest goes
};

}  // namespace ferrovanta::z21
