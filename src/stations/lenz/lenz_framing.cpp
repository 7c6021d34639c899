/*
 * Cuts Lenz messages out of a receive buffer and wraps outgoing ones. Extraction alternates
 * between finding the next frame start and searching the bytes before it for unframed address
 * answers. Whatever could still grow into a message stays in the buffer, so the caller appends new
 * bytes to the same buffer and calls again.
 */
#include "stations/lenz/lenz_framing.h"

#include <algorithm>
#include <cstring>

namespace ferrovanta::lenz {

namespace {

constexpr std::uint8_t kFrameStart = 0xFF;
constexpr std::uint8_t kToComputer = 0xFE;
constexpr std::uint8_t kBroadcast = 0xFD;

// Does not check the size. A frame gives at most 17 bytes: header, 15 data bytes and check.
LenzRecord record_of(const std::uint8_t* bytes, std::size_t size, bool broadcast) {
    LenzRecord r;
    std::memcpy(r.bytes.data(), bytes, size);
    r.size = static_cast<std::uint8_t>(size);
    r.broadcast = broadcast;
    return r;
}

// F2 01 a x with a ^ x == F3: the address answer, which needs no framing.
bool unframed_address_answer(const std::uint8_t* b) {
    // F2 ^ 01 is F3, so this is the usual check: all four bytes XOR to zero, as in F2 01 1D EE.
    return b[0] == 0xF2 && b[1] == 0x01 && (b[2] ^ b[3]) == 0xF3;
}

}  // namespace

std::vector<LenzRecord> lenz_extract_messages(std::vector<std::uint8_t>& buffer) {
    std::vector<LenzRecord> records;
    const std::uint8_t* b = buffer.data();
    const std::size_t size = buffer.size();
    std::size_t pos = 0;  // the bytes before it are taken
    std::size_t keep_from = size;
    for (;;) {
        std::size_t frame = size;
        for (std::size_t i = pos; i + 1 < size; ++i) {
            if (b[i] == kFrameStart && (b[i + 1] == kToComputer || b[i + 1] == kBroadcast)) {
                frame = i;
                break;
            }
        }

        std::size_t scanned = pos;
        if (frame - pos >= 4) {
            while (frame - scanned >= 4) {
                if (unframed_address_answer(b + scanned)) {
                    records.push_back(record_of(b + scanned, 4, false));
                    scanned += 4;
                } else {
                    ++scanned;
                }
            }
        }

        if (frame == size) {
            // Only the start of an unframed answer or of a frame can still
            // become a message.
            const std::size_t tail = std::max(size >= pos + 3 ? size - 3 : pos, scanned);
            keep_from = size;
            for (std::size_t i = tail; i < size; ++i) {
                if (b[i] == 0xF2 && (i + 1 == size || b[i + 1] == 0x01)) {
                    keep_from = i;
                    break;
                }
            }
            if (keep_from == size && size > pos && b[size - 1] == kFrameStart) keep_from = size - 1;
            break;
        }

        pos = frame;
        const std::size_t left = size - pos;
        if (left < 3) {
            keep_from = pos;
            break;
        }
        const std::uint8_t header = b[pos + 2];
        // The low half of the header counts the data bytes. In FF FE 61 01 60 that is 1, so the
        // frame has 1 + 4 bytes and 61 ^ 01 must equal 60.
        const std::size_t data = header & 0x0F;
        if (left < data + 4) {
            keep_from = pos;
            break;
        }
        std::uint8_t check = 0;
        for (std::size_t i = 0; i <= data; ++i) check ^= b[pos + 2 + i];
        if (check != b[pos + 3 + data]) {
            // Skips only the FF, as a good frame may start inside the bad one: FF FE 61 FF FE 61
            // 01 60 still yields 61 01 60.
            ++pos;
            continue;
        }
        records.push_back(record_of(b + pos + 2, data + 2, b[pos + 1] == kBroadcast));
        pos += data + 4;
    }
    // Comes last because b and size describe the buffer before the erase.
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(keep_from));
    return records;
}

// Adds no check byte; the message must bring its own.
std::vector<std::uint8_t> lenz_outgoing_frame(std::span<const std::uint8_t> message) {
    std::vector<std::uint8_t> frame;
    frame.reserve(message.size() + 2);
    frame.push_back(kFrameStart);
    frame.push_back(kToComputer);
    frame.insert(frame.end(), message.begin(), message.end());
    return frame;
}

}  // namespace ferrovanta::lenz
