/*
 * Packs addresses, speeds and function bits into header and data bytes, which xpressnet_message
 * turns into a finished message. The functions share no state. A function order takes two steps:
 * function_place gives the group and bit, and the group then selects the instruction or the kind
 * of state read.
 */
#include "stations/lenz/lenz_messages.h"

#include "stations/xpressnet/xpressnet.h"

namespace ferrovanta::lenz {

namespace {

// AH AL: the high byte is marked with 0xC0 for the long addresses (100 and up).
std::uint8_t address_high(std::uint16_t address) {
    auto high = static_cast<std::uint8_t>(address >> 8);
    // Address 99 goes out as 00 63 and address 100 as C0 64; 1000, which is 0x03E8, becomes C3 E8.
    if (address >= 100) high |= 0xC0;
    return high;
}
std::uint8_t address_low(std::uint16_t address) { return static_cast<std::uint8_t>(address & 0xFF); }

}  // namespace

Message power_message(PowerOrder order) {
    return xpressnet_message(0x21, {static_cast<std::uint8_t>(order == PowerOrder::On ? 0x81 : 0x80)});
}

Message drive_message(std::uint16_t address, std::uint8_t speed, DriveDirection direction,
                      std::uint16_t speed_steps) {
    const std::uint8_t mode = speed_steps == 14 ? 0x10 : speed_steps == 28 ? 0x12 : 0x13;
    // Bit 7 carries the direction, so the speed is cut to seven bits: 100 gives 0xE4 forward and
    // 0x64 in reverse.
    auto rv = static_cast<std::uint8_t>(speed & 0x7F);
    if (direction == DriveDirection::Forward) rv |= 0x80;
    return xpressnet_message(0xE4, {mode, address_high(address), address_low(address), rv});
}

std::optional<Message> turnout_message(std::uint16_t address, std::uint32_t output, TurnoutOrder order) {
    // Address 0 wraps to 65535 here, so the one comparison below refuses it along with 1025 and
    // up.
    const auto a = static_cast<std::uint16_t>(address - 1);
    if (a > kMaxTurnoutAddress - 1) return std::nullopt;
    // Address 6 with output 1 makes a = 5: the first byte is 5 >> 2 = 1, and d is 0x83, or 0x8B
    // when activating.
    auto d = static_cast<std::uint8_t>(0x80 | ((a & 3) << 1) | (output & 1));
    if (order == TurnoutOrder::Activate) d |= 0x08;
    return xpressnet_message(0x52, {static_cast<std::uint8_t>(a >> 2), d});
}

Message status_request() { return xpressnet_message(0x21, {0x24}); }

Message interface_address_instruction(std::optional<std::uint8_t> address) {
    return xpressnet_message(0xF2, {0x01, address.value_or(0x20)});
}

Message feedback_request(std::uint8_t address, FeedbackHalf half) {
    return xpressnet_message(0x42, {address, static_cast<std::uint8_t>(half == FeedbackHalf::Upper ? 0x81 : 0x80)});
}

std::optional<FunctionPlace> function_place(std::uint8_t index) {
    // F0 takes bit 4, above F1 to F4 in bits 0 to 3; the other groups start at bit 0.
    if (index == 0) return FunctionPlace{0, 4};
    if (index <= 4) return FunctionPlace{0, static_cast<std::uint8_t>(index - 1)};
    if (index <= 8) return FunctionPlace{1, static_cast<std::uint8_t>(index - 5)};
    if (index <= 12) return FunctionPlace{2, static_cast<std::uint8_t>(index - 9)};
    if (index <= 20) return FunctionPlace{3, static_cast<std::uint8_t>(index - 13)};
    if (index <= 28) return FunctionPlace{4, static_cast<std::uint8_t>(index - 21)};
    return std::nullopt;
}

Message function_group_command(std::uint16_t address, std::uint8_t group, std::uint8_t group_byte) {
    // Indexed without a check, so the group must be 0 to 4, as function_place yields it.
    static constexpr std::uint8_t kInstruction[] = {0x20, 0x21, 0x22, 0x23, 0x28};
    return xpressnet_message(0xE4, {kInstruction[group], address_high(address), address_low(address), group_byte});
}

Send function_state_read(std::uint16_t address, std::uint8_t group) {
    if (group <= 2) {
        return {xpressnet_message(0xE3, {0x00, address_high(address), address_low(address)}),
                ExpectLocoInfo{address}};
    }
    return {xpressnet_message(0xE3, {0x09, address_high(address), address_low(address)}),
            ExpectFunctionStatus{address}};
}

}  // namespace ferrovanta::lenz
