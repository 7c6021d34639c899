/*
 * Opens a TCP connection and moves bytes over it, reporting failed system calls as results.
 * connect_tcp keeps the socket non-blocking only while connecting, then makes it blocking with
 * send and receive timeouts; write_all and read_some depend on these to return when the peer goes
 * quiet. A duplicate is a second descriptor for the same connection, so the timeouts hold for both
 * and shutdown ends both, while close gives up one descriptor.
 */
#include "stations/ecos/ecos_transport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace ferrovanta::ecos {

namespace {

std::string system_text(int error) { return std::strerror(error); }

// 1500 ms becomes 1 s and 500000 us. A zero duration gives a zero timeval, which the socket
// options take as no timeout at all.
timeval to_timeval(std::chrono::milliseconds d) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(d.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((d.count() % 1000) * 1000);
    return tv;
}

// Polls in short slices so that a stop request is seen while connecting.
Result<void> wait_connected(int fd, std::chrono::milliseconds timeout, const std::stop_token& stop) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    constexpr std::chrono::milliseconds kSlice{100};
    for (;;) {
        if (stop.stop_requested()) return Err("stopped");
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond left counts as expired, so poll never gets a negative
        // wait, which would block without limit.
        if (left.count() <= 0) return Err(system_text(ETIMEDOUT));
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min(left, kSlice).count()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Err(system_text(errno));
        if (n == 0) continue;
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return Err(system_text(errno));
        if (error != 0) return Err(system_text(error));
        return {};
    }
}

}  // namespace

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Result<void> TcpStream::write_all(std::string_view bytes) const {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // by default end the process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // On a blocking socket this means that the send timeout ran out. Earlier rounds may
        // already have sent part of the bytes.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Err(system_text(ETIMEDOUT));
        if (n < 0) return Err(system_text(errno));
        if (n == 0) return Err(system_text(EIO));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The capacity must be above zero: recv into an empty buffer returns 0, which would read as
// Closed.
TcpStream::ReadResult TcpStream::read_some(char* buffer, std::size_t capacity) const {
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, capacity, 0);
        if (n > 0) return {ReadStatus::Data, static_cast<std::size_t>(n)};
        if (n == 0) return {ReadStatus::Closed, 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReadStatus::TimedOut, 0};
        return {ReadStatus::Closed, 0};
    }
}

void TcpStream::shutdown() const {
    if (fd_ >= 0) (void)::shutdown(fd_, SHUT_RDWR);
}

// The descriptor is cleared as it is closed, so a second call does nothing and cannot hit a reused
// number.
void TcpStream::close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Result<TcpStream> TcpStream::duplicate() const {
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Err(system_text(errno));
    return TcpStream(fd);
}

Result<TcpStream> connect_tcp(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                              std::chrono::milliseconds read_timeout, std::stop_token stop) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0 || !found) {
        return Err(std::string(::gai_strerror(rc)));
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);

    TcpStream stream(::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                              found->ai_protocol));
    if (!stream.is_open()) return Err(system_text(errno));
    const int fd = stream.fd();
    if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return Err(system_text(errno));
        if (auto done = wait_connected(fd, timeout, stop); !done) return Err(std::move(done).error());
    }
    // Left non-blocking, recv would return at once without data and the receive timeout would have
    // no effect.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Err(system_text(errno));

    const timeval rcv = to_timeval(read_timeout);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv) != 0) return Err(system_text(errno));
    const timeval snd = to_timeval(kSendTimeout);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd) != 0) return Err(system_text(errno));
    const int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return stream;
}

}  // namespace ferrovanta::ecos
