#pragma once
// The TCP connection to an ECoS: one socket whose write side the station uses
// from the callers' threads and a second handle the worker reads from.
// Shutting the socket down ends the worker's reads.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace ferrovanta::ecos {

// A write that moves no byte for this long fails: orders are written on the
// caller's thread under the project lock, so a peer that stops reading must
// not hold it up for longer.
inline constexpr std::chrono::milliseconds kSendTimeout{500};

// One owned socket descriptor; closed when it goes.
class TcpStream {
public:
    TcpStream() = default;
    explicit TcpStream(int fd) : fd_(fd) {}
    TcpStream(TcpStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream() { close(); }

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // The whole of `bytes`, repeating partial writes; the system's text when
    // a write moves nothing (a peer that stopped reading times out).
    Result<void> write_all(std::string_view bytes) const;

    enum class ReadStatus : std::uint8_t { Data, TimedOut, Closed };
    struct ReadResult {
        ReadStatus status;
        std::size_t size = 0;
    };
    // Waits at most the receive timeout; Closed for the end of the stream and
    // for every error but a timeout.
    ReadResult read_some(char* buffer, std::size_t capacity) const;

    // Both directions, ignoring a failure: ends the reads of every handle.
    void shutdown() const;
    void close();

    // A second handle on the same connection.
    Result<TcpStream> duplicate() const;

private:
    int fd_ = -1;
};

// Resolves `host` and connects to its first address within `timeout`, giving
// up early when `stop` is requested. The socket gets `read_timeout` for its
// reads, kSendTimeout for its writes, and no send coalescing.
Result<TcpStream> connect_tcp(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                              std::chrono::milliseconds read_timeout, std::stop_token stop);

}  // namespace ferrovanta::ecos
