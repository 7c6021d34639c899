/*
 * Builds XpressNet messages and sorts received ones. Both directions rest on the same two rules:
 * the header's low nibble counts the data bytes, and the last byte is the XOR of all before it.
 * The parser checks these first, then chooses by length and header, so each branch can index its
 * bytes without further tests.
 */
#include "stations/xpressnet/xpressnet.h"

#include <cassert>

namespace ferrovanta {

std::vector<std::uint8_t> xpressnet_message(std::uint8_t header, std::span<const std::uint8_t> data) {
    // The caller must keep this rule: assert tests it only in builds that leave assertions on.
    assert(data.size() <= kXpressNetMaxData && (header & 0x0F) == data.size());
    std::vector<std::uint8_t> out;
    out.reserve(data.size() + 2);
    out.push_back(header);
    std::uint8_t check = header;
    for (std::uint8_t b : data) {
        out.push_back(b);
        // Header 0x21 with data 0x24 gives check byte 0x05.
        check ^= b;
    }
    out.push_back(check);
    return out;
}

XpressNetReply parse_xpressnet_reply(std::span<const std::uint8_t> m) {
    using namespace xpressnet;
    const std::size_t n = m.size();
    if (n < 2) return Invalid{};
    const std::uint8_t header = m[0];
    // The count leaves out the header and the check byte, hence the 2.
    if (n != static_cast<std::size_t>(header & 0x0F) + 2) return Invalid{};
    std::uint8_t check = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) check ^= m[i];
    if (check != m[n - 1]) return Invalid{};

    if (n == 3) {
        const std::uint8_t d = m[1];
        if (header == 0x01) {
            if (d == 0x04) return InterfaceOk{};
            return InterfaceError{d};
        }
        if (header == 0x81 && d == 0x00) return TrackPower{TrackPowerState::EmergencyStop};
        if (header == 0x61) {
            switch (d) {
                case 0x00: return TrackPower{TrackPowerState::Off};
                case 0x01: return TrackPower{TrackPowerState::On};
                case 0x02: return ServiceMode{};
                case 0x80: return TransferError{};
                case 0x81: return StationBusy{};
                case 0x82: return NotSupported{};
                default: break;
            }
        }
    }
    if (n == 4) {
        if (header == 0xF2 && m[1] == 0x01) return InterfaceAddress{m[2]};
        if (header == 0x62 && m[1] == 0x22) return StationStatus{m[2]};
    }
    // Pairs make the whole length even. Header 0x44 comes with 6 bytes, so the loop takes the
    // pairs at 1 and 3 and stops before the check byte. An odd data count ends as Unrecognised.
    if (n % 2 == 0 && n > 2 && (header & 0xF0) == 0x40) {
        Feedback fb;
        fb.pairs.reserve((n - 2) / 2);
        for (std::size_t i = 1; i + 1 < n; i += 2) fb.pairs.emplace_back(m[i], m[i + 1]);
        return fb;
    }
    if (n == 5 && header == 0xE3) {
        if (m[1] == 0x52) return FunctionStatus{m[2], m[3]};
        if (m[1] == 0x40) return TakenOver{m[2], m[3]};
        // The header is known here, so the second byte is reported instead.
        return Unrecognised{m[1]};
    }
    // The two data bytes before the function bytes are passed over.
    if (n == 6 && header == 0xE4) return LocoInfo{m[3], m[4]};
    return Unrecognised{header};
}

}  // namespace ferrovanta
