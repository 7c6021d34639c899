#pragma once
// The XpressNet messages the Lenz driver writes, each with its check byte.

#include <cstdint>
#include <optional>

#include "stations/command_station.h"
#include "stations/lenz/lenz_orders.h"

namespace ferrovanta::lenz {

// The highest locomotive address DCC knows; above 16383 the two address bytes
// would name another locomotive.
inline constexpr std::uint16_t kMaxLocomotiveAddress = 10239;
inline constexpr std::uint16_t kMaxTurnoutAddress = 1024;

// 21 81 A0 (power on) or 21 80 A1 (off).
Message power_message(PowerOrder order);
// E4 I AH AL RV X; I is 0x10 for 14 speed steps, 0x12 for 28, 0x13 otherwise.
Message drive_message(std::uint16_t address, std::uint8_t speed, DriveDirection direction,
                      std::uint16_t speed_steps);
// 52 A D X; none for an address outside 1..1024.
std::optional<Message> turnout_message(std::uint16_t address, std::uint32_t output, TurnoutOrder order);
// 21 24 05.
Message status_request();
// F2 01 aa X: gives the interface the configured address; 0x20 only reads it.
Message interface_address_instruction(std::optional<std::uint8_t> address);
// 42 a 80 X (lower four inputs) or 42 a 81 X (upper four).
enum class FeedbackHalf : std::uint8_t { Lower = 0, Upper = 1 };
Message feedback_request(std::uint8_t address, FeedbackHalf half);

// Where a function lives: group 0 (F0..F4), 1 (F5..F8), 2 (F9..F12),
// 3 (F13..F20), 4 (F21..F28), and its bit in the group byte. None above F28:
// XpressNet has no command for those.
struct FunctionPlace {
    std::uint8_t group;
    std::uint8_t bit;
};
std::optional<FunctionPlace> function_place(std::uint8_t index);
// E4 20/21/22/23/28 AH AL G X.
Message function_group_command(std::uint16_t address, std::uint8_t group, std::uint8_t group_byte);
// The read of a group's current state: E3 00 AH AL X for groups 0..2,
// E3 09 AH AL X for groups 3 and 4, with what it waits for.
Send function_state_read(std::uint16_t address, std::uint8_t group);

}  // namespace ferrovanta::lenz
