/*
 * Lays out each outgoing Z21 frame in an array of fixed size. One helper writes length, header and
 * data; a second builds on it for XpressNet messages and fills in the check byte. The public
 * functions pack their arguments into data bytes and keep no state.
 */
#include "stations/z21/z21_frames.h"

namespace ferrovanta::z21 {

namespace {

// DataLen and Header in front of `data`.
template <std::size_t N>
std::array<std::uint8_t, N> frame(std::uint16_t header, std::initializer_list<std::uint8_t> data) {
    // N must be 4 plus the number of data bytes, or 5 plus it when called from x_frame. The copy
    // loop has no bound of its own, and a shorter list leaves zeros at the end.
    std::array<std::uint8_t, N> out{};
    out[0] = static_cast<std::uint8_t>(N & 0xFF);
    out[1] = static_cast<std::uint8_t>(N >> 8);
    out[2] = static_cast<std::uint8_t>(header & 0xFF);
    out[3] = static_cast<std::uint8_t>(header >> 8);
    std::size_t at = 4;
    for (std::uint8_t b : data) out[at++] = b;
    return out;
}

// A LAN_X frame: the XpressNet message in `data` gets its check byte, the
// XOR of the message's bytes, in the frame's last place.
template <std::size_t N>
std::array<std::uint8_t, N> x_frame(std::initializer_list<std::uint8_t> data) {
    auto out = frame<N>(kHeaderXBus, data);
    std::uint8_t check = 0;
    // Starts after the four frame bytes, which the check does not cover. The status request
    // becomes 07 00 40 00 21 24 05, where 0x21 ^ 0x24 = 0x05.
    for (std::size_t i = 4; i + 1 < N; ++i) check ^= out[i];
    out[N - 1] = check;
    return out;
}

std::uint8_t address_high(std::uint16_t address) {
    const auto high = static_cast<std::uint8_t>(address >> 8);
    // Addresses from 128 up carry the long-address mark: 1000 is 0x03E8 and goes out as C3 E8,
    // while 3 goes out as 00 03.
    return address >= 128 ? static_cast<std::uint8_t>(high | 0xC0) : high;
}

std::uint8_t address_low(std::uint16_t address) { return static_cast<std::uint8_t>(address & 0xFF); }

}  // namespace

std::array<std::uint8_t, 4> serial_number_request() { return frame<4>(kHeaderSerialNumber, {}); }

std::array<std::uint8_t, 7> status_request() { return x_frame<7>({0x21, 0x24}); }

std::array<std::uint8_t, 8> broadcast_flags_frame(std::uint32_t flags) {
    // Low byte first, like the length and header.
    return frame<8>(kHeaderBroadcastFlags,
                    {static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(flags >> 8),
                     static_cast<std::uint8_t>(flags >> 16), static_cast<std::uint8_t>(flags >> 24)});
}

std::array<std::uint8_t, 5> rbus_data_request(std::uint8_t group) { return frame<5>(kHeaderRBusGetData, {group}); }

std::array<std::uint8_t, 4> logoff_frame() { return frame<4>(kHeaderLogoff, {}); }

std::array<std::uint8_t, 7> track_power_frame(PowerOrder order) {
    // Any order other than On is sent as off.
    return x_frame<7>({0x21, static_cast<std::uint8_t>(order == PowerOrder::On ? 0x81 : 0x80)});
}

std::array<std::uint8_t, 10> loco_drive_frame(std::uint16_t address, std::uint8_t speed, DriveDirection direction,
                                              std::uint16_t speed_steps) {
    const std::uint8_t steps_code = speed_steps == 14 ? 0x10 : speed_steps == 28 ? 0x12 : 0x13;
    // Bit 7 is the direction and the rest the speed: 5 forward gives 0x85, 5 backward 0x05.
    const auto rv = static_cast<std::uint8_t>((speed & 0x7F) | (direction == DriveDirection::Forward ? 0x80 : 0));
    return x_frame<10>({0xE4, steps_code, address_high(address), address_low(address), rv});
}

std::array<std::uint8_t, 10> loco_function_frame(std::uint16_t address, std::uint8_t index, FunctionValue value) {
    const std::uint8_t action = value == FunctionValue::On ? 0x40 : value == FunctionValue::Toggle ? 0x80 : 0x00;
    // The action fills the two top bits and the index the six below: toggling function 3 gives
    // 0x83. Values other than On and Toggle count as off.
    const auto tf = static_cast<std::uint8_t>(action | (index & 0x3F));
    return x_frame<10>({0xE4, 0xF8, address_high(address), address_low(address), tf});
}

std::array<std::uint8_t, 9> turnout_frame(std::uint16_t address, std::uint32_t output, TurnoutOrder order) {
    // Turnouts count from 0 on the wire, so 300 goes out as 299, bytes 01 2B. The test for 0 keeps
    // the subtraction from wrapping to 65535.
    const std::uint16_t wire = address == 0 ? 0 : static_cast<std::uint16_t>(address - 1);
    const auto d =
        static_cast<std::uint8_t>(0x80 | (order == TurnoutOrder::Activate ? 0x08 : 0) | (output & 1));
    return x_frame<9>({0x53, static_cast<std::uint8_t>(wire >> 8), static_cast<std::uint8_t>(wire & 0xFF), d});
}

}  // namespace ferrovanta::z21
