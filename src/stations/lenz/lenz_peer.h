#pragma once
// A stand-in Lenz interface on a pseudo-terminal, for tests: the driver opens
// the terminal's path as it would a real serial port, the peer holds the
// other side. It reads the driver's FF FE frames on a thread of its own, keeps
// every request it saw with its arrival time, and answers each through a
// responder the test sets.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ferrovanta::lenz {

class LenzPeer {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Clock = std::chrono::steady_clock;
    // Given one request (the message without FF FE), the bytes to answer with;
    // none for silence.
    using Responder = std::function<Bytes(const Bytes& request)>;

    struct Request {
        Bytes message;
        Clock::time_point at;
    };

    LenzPeer();
    ~LenzPeer();
    LenzPeer(const LenzPeer&) = delete;
    LenzPeer& operator=(const LenzPeer&) = delete;

    bool ok() const { return master_ >= 0; }
    // The terminal's path, which the driver opens.
    const std::string& path() const { return path_; }

    void set_responder(Responder responder);
    // Writes bytes as the interface would, unasked.
    void send(const Bytes& bytes);

    std::vector<Request> requests() const;
    // Waits (really, up to 20 s) until a request with these bytes (hex, as in
    // "21 24 05") has come `times` times in all; returns the last of them.
    std::optional<Request> await_request(const std::string& hex, std::size_t times = 1);
    // Waits until `count` requests have come in all.
    bool await_count(std::size_t count);
    void clear();

private:
    void read_loop();

    int master_ = -1;
    int slave_ = -1;  // held so the terminal stays up while the driver reopens it
    std::string path_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    Responder responder_;
    std::vector<Request> requests_;
    Bytes pending_;
    bool stopping_ = false;
    std::thread reader_;
};

// A responder that answers only what `answers` maps from request hex to answer
// hex (the answer with its framing, as the interface writes it), both written
// as "21 24 05".
LenzPeer::Responder lenz_answers(std::vector<std::pair<std::string, std::string>> answers);

}  // namespace ferrovanta::lenz
