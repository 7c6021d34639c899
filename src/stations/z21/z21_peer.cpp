/*
 * Plays the station's side of the Z21 protocol on a loopback socket. A background thread receives
 * datagrams, records them with their sender and wakes whoever waits in await; it also answers
 * status requests once a status is set. The record, the last sender and the status are shared with
 * the calling threads under one mutex, while sending happens outside it.
 */
#include "stations/z21/z21_peer.h"

#include <algorithm>
#include <array>

#include "common/worker.h"
#include "stations/z21/z21_frames.h"

namespace ferrovanta::z21 {

Result<std::unique_ptr<Z21Peer>> Z21Peer::start() {
    auto socket = UdpSocket::bind("127.0.0.1", 0);
    if (!socket) return Err(socket.error());
    // Short, so that the peer's own stop is quick.
    if (auto timed = socket->set_receive_timeout(std::chrono::milliseconds(20)); !timed) return Err(timed.error());
    const std::uint16_t port = socket->local_port();
    std::unique_ptr<Z21Peer> peer(new Z21Peer(std::move(*socket), port));
    // The thread keeps a plain pointer, which stays valid because the peer lives on the heap and
    // its destructor joins the thread.
    auto thread = start_worker("z21-peer", [p = peer.get()](std::stop_token stop) { p->run(stop); });
    if (!thread) return Err(thread.error());
    peer->thread_ = std::move(*thread);
    return peer;
}

Z21Peer::~Z21Peer() {
    // Harmless when start failed before a thread was stored. A running loop sees the request once
    // its current receive ends, after about 20 ms at most if nothing arrives.
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void Z21Peer::run(std::stop_token stop) {
    std::array<std::uint8_t, 1500> buffer;
    const auto status_request = z21::status_request();
    while (!stop.stop_requested()) {
        const auto got = socket_.receive_from(buffer);
        // Time-outs lead back to the stop test.
        if (got.kind != UdpSocket::Received::Kind::Datagram) continue;
        Datagram datagram(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.size));
        std::optional<std::uint8_t> answer;
        {
            std::lock_guard lock(mutex_);
            // Stored together with the datagram, so a test that has awaited one can send to its
            // sender at once.
            client_ = got.from;
            received_.push_back(datagram);
            // Compares lengths as well, so only an exact status request matches.
            if (std::equal(datagram.begin(), datagram.end(), status_request.begin(), status_request.end())) {
                // Copied under the lock, so the reply can be sent after it is released.
                answer = status_;
            }
        }
        cv_.notify_all();
        if (answer) {
            const std::uint8_t s = *answer;
            // The check byte covers the last three bytes before it: status 0x02 gives 0x62 ^ 0x22
            // ^ 0x02 = 0x42.
            const std::array<std::uint8_t, 8> reply{0x08, 0x00, 0x40, 0x00, 0x62, 0x22, s,
                                                    static_cast<std::uint8_t>(0x62 ^ 0x22 ^ s)};
            (void)socket_.send_to(reply, got.from);
        }
    }
}

std::vector<Z21Peer::Datagram> Z21Peer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void Z21Peer::clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

bool Z21Peer::await(const std::function<bool(const std::vector<Datagram>&)>& done,
                    std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate runs with the mutex held, so it must not call the peer's locking methods. At
    // the limit its final value is returned.
    return cv_.wait_for(lock, limit, [&] { return done(received_); });
}

bool Z21Peer::await_datagram(const Datagram& datagram, std::size_t times, std::chrono::milliseconds limit) const {
    return await(
        [&](const std::vector<Datagram>& all) {
            // Counts from the last clear, and extra copies do no harm.
            return static_cast<std::size_t>(std::count(all.begin(), all.end(), datagram)) >= times;
        },
        limit);
}

bool Z21Peer::send(const Datagram& datagram) {
    UdpEndpoint to;
    {
        std::lock_guard lock(mutex_);
        to = client_;
    }
    if (to.empty()) return false;
    // Also false when the system refuses the datagram.
    return static_cast<bool>(socket_.send_to(datagram, to));
}

void Z21Peer::answer_status(std::optional<std::uint8_t> status) {
    // Applies from the next request the thread records.
    std::lock_guard lock(mutex_);
    status_ = status;
}

}  // namespace ferrovanta::z21
