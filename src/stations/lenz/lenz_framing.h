#pragma once
// The serial byte stream of a Lenz interface cut into XpressNet messages.
// Requests go out framed by FF FE; answers come framed by FF FE (to this
// computer) or FF FD (broadcasts), split over reads, several to a read or
// damaged; the answer to the address instruction may also come unframed.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "stations/lenz/lenz_orders.h"

namespace ferrovanta::lenz {

// One message taken from the stream, header through check byte, without its
// framing bytes.
struct LenzRecord {
    std::array<std::uint8_t, 17> bytes{};
    std::uint8_t size = 0;
    bool broadcast = false;  // framed by FF FD

    std::span<const std::uint8_t> message() const { return {bytes.data(), size}; }
};

// The longest run of bytes the buffer keeps between reads: a frame missing
// its last byte.
inline constexpr std::size_t kLenzMaxPendingBytes = 18;

// Takes every message the buffer holds, in stream order, and leaves it holding
// only the bytes that may still begin one. Damaged frames are dropped one byte
// at a time until the stream is in step again.
std::vector<LenzRecord> lenz_extract_messages(std::vector<std::uint8_t>& buffer);

// FF FE and the message.
std::vector<std::uint8_t> lenz_outgoing_frame(std::span<const std::uint8_t> message);

}  // namespace ferrovanta::lenz
