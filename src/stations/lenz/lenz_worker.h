#pragma once
// The thread that owns a Lenz station's serial port: it opens the port and
// opens it again after a loss, keeps one request in flight, retries what the
// interface refuses for a passing reason, cuts the stream into messages,
// applies what the command station reports and decides when the station is
// online or offline.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <utility>
#include <vector>

#include "stations/lenz/lenz_framing.h"
#include "stations/lenz/lenz_orders.h"
#include "stations/lenz/lenz_station.h"
#include "stations/lenz/lenz_transport.h"
#include "stations/xpressnet/xpressnet.h"

namespace ferrovanta::lenz {

// A request without an answer for this long is given up.
inline constexpr std::chrono::milliseconds kLenzRequestTimeout{200};
// The pause before a refused request is written again.
inline constexpr std::chrono::milliseconds kLenzRetryPause{50};
// Writes of one request at most.
inline constexpr std::uint8_t kLenzMaxAttempts = 3;
// Bytes taken from the port per read.
inline constexpr std::size_t kLenzReadSize = 256;

struct InFlightRequest {
    Message message;  // as sent, without FF FE
    std::chrono::steady_clock::time_point sent_at;
    ReplyExpectation expectation;
    std::uint8_t attempt = 1;
};

// The worker's own state; reset as a whole when the station goes offline.
struct LenzLinkState {
    std::vector<std::uint8_t> receive_buffer;
    std::optional<InFlightRequest> in_flight;
    std::optional<std::chrono::steady_clock::time_point> next_send_not_before;
    std::unique_ptr<LenzTransport> transport;
    // (locomotive address, group 0..4) -> the group's function byte, as last
    // read or commanded.
    std::map<std::pair<std::uint16_t, std::uint8_t>, std::uint8_t> function_groups;
    // (feedback module, upper half) -> its four input bits.
    std::map<std::pair<std::uint8_t, bool>, std::uint8_t> feedback;
    std::uint64_t bytes_received = 0;
    std::uint64_t messages_received = 0;
    bool port_opened = false;
};

// The thread body; returns once `stop` is requested.
void lenz_worker(const std::shared_ptr<LenzStation>& station, std::stop_token stop);

// Writes one request and makes it the one in flight. Without a port the
// message is dropped; a failed write closes the port and loses it.
void lenz_send(LenzStation& station, LenzLinkState& link, Message message, ReplyExpectation expectation,
               std::uint8_t attempt);
// Ends a request with its reply, or with none when it timed out.
void lenz_complete_request(LenzStation& station, LenzLinkState& link, const ReplyExpectation& expectation,
                           const XpressNetReply* reply);
// Stores a track power state and logs a change.
void lenz_power_change(LenzStation& station, TrackPowerState power);

// Bytes read from the port: cut into messages and handled in stream order.
void lenz_process_bytes(LenzStation& station, LenzLinkState& link, std::span<const std::uint8_t> bytes);
void lenz_handle_record(LenzStation& station, LenzLinkState& link, const LenzRecord& record);

}  // namespace ferrovanta::lenz
