#pragma once
// A UDP socket for the network drivers and their test peers: bound, possibly
// connected to one peer, with a receive time-out. Sends never wait, so an
// order given under the project lock cannot hang on a full socket buffer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace ferrovanta {

// An IPv4 or IPv6 address with its port, as the system stores one.
struct UdpEndpoint {
    alignas(8) unsigned char storage[128] = {};
    unsigned length = 0;

    bool empty() const { return length == 0; }
    std::uint16_t port() const;
};

// Whether a host name may be looked up, which can block for seconds.
enum class HostLookup : std::uint8_t { NumericOnly = 0, Resolve = 1 };

class UdpSocket {
public:
    // Bound to `address` (numeric) and `port`, 0 for one the system picks.
    static Result<UdpSocket> bind(std::string_view address, std::uint16_t port);
    // Bound to any local address and port, then connected to the first
    // address of `host` that accepts. With NumericOnly a host name fails
    // without any lookup.
    static Result<UdpSocket> connect(const std::string& host, std::uint16_t port, HostLookup lookup);

    UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    ~UdpSocket();

    // Rounded up to whole milliseconds; zero is not allowed (it would mean
    // waiting for ever).
    Result<void> set_receive_timeout(std::chrono::milliseconds timeout);
    std::uint16_t local_port() const;

    // One datagram to the connected peer, or to `to`. Fails at once rather
    // than wait for room.
    Result<void> send(std::span<const std::uint8_t> datagram) const;
    Result<void> send_to(std::span<const std::uint8_t> datagram, const UdpEndpoint& to) const;

    struct Received {
        enum class Kind : std::uint8_t { Datagram, TimedOut, Failed } kind = Kind::TimedOut;
        std::size_t size = 0;  // of the datagram, cut to the buffer
        UdpEndpoint from;      // filled by receive_from
        std::string error;     // for Failed: the system's text
    };
    // Waits at most the receive time-out.
    Received receive(std::span<std::uint8_t> buffer) const;
    Received receive_from(std::span<std::uint8_t> buffer) const;

    // Wakes a receive waiting on another thread.
    void shutdown() const;

private:
    explicit UdpSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace ferrovanta
