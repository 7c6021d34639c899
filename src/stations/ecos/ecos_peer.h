#pragma once
// A stand-in ECoS on 127.0.0.1 for tests: it accepts the driver's
// connections one after the other, records every line it reads, answers each
// command the way a station would (or as the test says), and can fall silent,
// stop reading, close the connection or send any bytes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.h"

namespace ferrovanta::ecos {

class EcosPeer {
public:
    // What to send back for one line read; empty sends nothing.
    using Responder = std::function<std::string(const std::string& line)>;

    // Listens on a free port of 127.0.0.1.
    static Result<std::unique_ptr<EcosPeer>> start();
    ~EcosPeer();
    EcosPeer(const EcosPeer&) = delete;
    EcosPeer& operator=(const EcosPeer&) = delete;

    std::uint16_t port() const { return port_; }

    // The rows of the locomotive list ("1000 addr[3] protocol[DCC28]"); none
    // (the start) leaves the list query unanswered.
    void set_locomotive_rows(std::optional<std::vector<std::string>> rows);
    // The rows of the S88 module list; none answers it with no rows.
    void set_s88_rows(std::vector<std::string> rows);
    // Replaces the station-like answers; a null responder restores them.
    void set_responder(Responder responder);
    // False: nothing is answered any more (lines are still read).
    void set_answering(bool answering);
    // False: the peer stops reading its connection, as a stalled station.
    void set_reading(bool reading);

    // Bytes to the current connection; false when there is none.
    bool send(std::string_view bytes);
    // Closes the current connection from the station's side.
    void close_connection();

    // Every line read, over all connections, in order.
    std::vector<std::string> lines() const;
    // The lines of the `n`th connection (0 is the first).
    std::vector<std::string> lines_of(std::size_t n) const;
    std::size_t connections() const;

    // Each waits (really, up to `ceiling`) for its condition.
    bool await_line(const std::string& line, std::size_t times = 1,
                    std::chrono::milliseconds ceiling = std::chrono::seconds(20));
    bool await_connections(std::size_t n, std::chrono::milliseconds ceiling = std::chrono::seconds(20));

    // The answer a station gives to `line` with this peer's lists.
    std::string station_answer(const std::string& line) const;

private:
    EcosPeer(int listener, std::uint16_t port);
    void serve(std::stop_token stop);
    void read_connection();

    const int listener_;
    const std::uint16_t port_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int connection_ = -1;  // the current one; the worker thread owns it
    std::string partial_;
    std::vector<std::vector<std::string>> lines_;  // per connection
    std::optional<std::vector<std::string>> locomotive_rows_;
    std::vector<std::string> s88_rows_;
    Responder responder_;
    bool answering_ = true;
    bool reading_ = true;

    std::jthread thread_;  // last: stopped and joined first
};

}  // namespace ferrovanta::ecos
