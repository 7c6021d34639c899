/*
 * Wraps one IPv4 datagram socket whose descriptor belongs to a single object and is closed with
 * it. A socket starts in bind, which connect also uses before it fixes the peer. System failures
 * come back as the system's text, while the outcome of a receive is sorted into datagram, time-out
 * or failure by one helper. Receives block for the time-out set on the socket; sends do not.
 */
#include "stations/udp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ferrovanta {

namespace {

std::string system_error_text(int error) { return std::strerror(error); }

Result<int> open_socket(int family) {
    // Close-on-exec keeps a program started by this process from inheriting the descriptor.
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Err(system_error_text(errno));
    return fd;
}

// Takes errno as an argument, which counts only when n is negative. A count of 0 is still a
// datagram, since UDP allows empty ones.
UdpSocket::Received received_from_call(ssize_t n, int error) {
    UdpSocket::Received r;
    if (n >= 0) {
        r.kind = UdpSocket::Received::Kind::Datagram;
        // A datagram longer than the buffer is cut by the system, and the count covers just the
        // bytes kept.
        r.size = static_cast<std::size_t>(n);
    } else if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
        // A signal that interrupts the wait is reported like a time-out, so the caller's loop
        // simply comes round again.
        r.kind = UdpSocket::Received::Kind::TimedOut;
    } else {
        r.kind = UdpSocket::Received::Kind::Failed;
        r.error = system_error_text(error);
    }
    return r;
}

}  // namespace

std::uint16_t UdpEndpoint::port() const {
    const auto* addr = reinterpret_cast<const sockaddr*>(storage);
    if (length == 0) return 0;
    // The port is stored in network byte order and at a place that depends on the family; other
    // families give 0.
    if (addr->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(storage)->sin_port);
    if (addr->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(storage)->sin6_port);
    return 0;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

Result<UdpSocket> UdpSocket::bind(std::string_view address, std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, std::string(address).c_str(), &addr.sin_addr) != 1) {
        return Err("invalid IPv4 address: " + std::string(address));
    }
    auto fd = open_socket(AF_INET);
    if (!fd) return Err(fd.error());
    // Owns the descriptor from here on, so the error return below closes it.
    UdpSocket socket(*fd);
    if (::bind(socket.fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        return Err(system_error_text(errno));
    }
    return socket;
}

Result<UdpSocket> UdpSocket::connect(const std::string& host, std::uint16_t port, HostLookup lookup) {
    // Any local address, and port 0 for one the system picks. Each error return further down
    // closes this socket.
    auto made = bind("0.0.0.0", 0);
    if (!made) return made;
    addrinfo hints{};
    // The socket is an IPv4 one: only IPv4 addresses could accept it.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    // The service is already a number, so no service name is looked up. AI_NUMERICHOST makes
    // getaddrinfo refuse a host name instead of asking a name server.
    hints.ai_flags = AI_NUMERICSERV | (lookup == HostLookup::NumericOnly ? AI_NUMERICHOST : 0);
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        // With a numeric-only lookup this code means that the host is a name, so the text speaks
        // of a station not reached yet rather than of an unknown host.
        if (lookup == HostLookup::NumericOnly && rc == EAI_NONAME) {
            return Err("the station at " + host + " is not reached yet");
        }
        // EAI_SYSTEM leaves the real cause in errno; the other codes have their own texts.
        return Err(rc == EAI_SYSTEM ? system_error_text(errno) : std::string(::gai_strerror(rc)));
    }
    std::string last_error = "no address found for " + host;
    bool connected = false;
    for (const addrinfo* a = found; a && !connected; a = a->ai_next) {
        // Connecting a UDP socket sends nothing: it fixes the peer for send and filters what is
        // received. Success therefore does not show that a station is listening.
        if (::connect(made->fd_, a->ai_addr, a->ai_addrlen) == 0) {
            connected = true;
        } else {
            // When every address fails, the text of the last attempt is returned.
            last_error = system_error_text(errno);
        }
    }
    ::freeaddrinfo(found);
    if (!connected) return Err(last_error);
    return made;
}

Result<void> UdpSocket::set_receive_timeout(std::chrono::milliseconds timeout) {
    if (timeout <= std::chrono::milliseconds::zero()) return Err("a receive time-out must be positive");
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    // The rest below a second goes in as microseconds: 1500 ms gives tv_sec 1 and tv_usec 500000.
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return Err(system_error_text(errno));
    return {};
}

std::uint16_t UdpSocket::local_port() const {
    UdpEndpoint local;
    // Goes in as the room available and comes back as the size of the address.
    socklen_t len = sizeof local.storage;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(local.storage), &len) != 0) return 0;
    local.length = len;
    return local.port();
}

Result<void> UdpSocket::send(std::span<const std::uint8_t> datagram) const {
    // MSG_DONTWAIT applies to this call alone, so receives on the same socket still wait.
    if (::send(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        return Err(system_error_text(errno));
    }
    return {};
}

Result<void> UdpSocket::send_to(std::span<const std::uint8_t> datagram, const UdpEndpoint& to) const {
    if (::sendto(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(to.storage), to.length) < 0) {
        return Err(system_error_text(errno));
    }
    return {};
}

UdpSocket::Received UdpSocket::receive(std::span<std::uint8_t> buffer) const {
    // Waits without limit if no receive time-out was set.
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    return received_from_call(n, errno);
}

UdpSocket::Received UdpSocket::receive_from(std::span<std::uint8_t> buffer) const {
    UdpEndpoint from;
    socklen_t len = sizeof from.storage;
    const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(from.storage), &len);
    auto r = received_from_call(n, errno);
    // The sender's address is copied only for a datagram; otherwise it stays empty.
    if (r.kind == Received::Kind::Datagram) {
        from.length = len;
        r.from = from;
    }
    return r;
}

void UdpSocket::shutdown() const { ::shutdown(fd_, SHUT_RDWR); }

}  // namespace ferrovanta
