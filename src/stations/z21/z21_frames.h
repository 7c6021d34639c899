#pragma once
// The Z21 LAN frames this program sends: the worker's polls and requests and
// the frames of the four orders. Every frame is DataLen (2 bytes, little
// endian, counting the whole frame), Header (2 bytes, little endian), Data.

#include <array>
#include <cstdint>

#include "stations/command_station.h"

namespace ferrovanta::z21 {

// Frame kinds (the Header field).
inline constexpr std::uint16_t kHeaderSerialNumber = 0x0010;
inline constexpr std::uint16_t kHeaderLogoff = 0x0030;
inline constexpr std::uint16_t kHeaderXBus = 0x0040;  // an XpressNet message inside
inline constexpr std::uint16_t kHeaderBroadcastFlags = 0x0050;
inline constexpr std::uint16_t kHeaderRBusDataChanged = 0x0080;
inline constexpr std::uint16_t kHeaderRBusGetData = 0x0081;

// Broadcast flags: driving, switching and power; R-Bus changes.
inline constexpr std::uint32_t kBroadcastBasic = 0x00000001;
inline constexpr std::uint32_t kBroadcastRBus = 0x00000002;

// The highest address a DCC decoder can have. Higher ones cannot be sent:
// the two top bits of the address bytes carry the long-address mark.
inline constexpr std::uint16_t kMaxLocomotiveAddress = 10239;

// LAN_GET_SERIAL_NUMBER, the worker's keep-alive probe.
std::array<std::uint8_t, 4> serial_number_request();
// LAN_X_GET_STATUS.
std::array<std::uint8_t, 7> status_request();
// LAN_SET_BROADCASTFLAGS.
std::array<std::uint8_t, 8> broadcast_flags_frame(std::uint32_t flags);
// LAN_RMBUS_GETDATA for `group` (0 or 1).
std::array<std::uint8_t, 5> rbus_data_request(std::uint8_t group);
// LAN_LOGOFF.
std::array<std::uint8_t, 4> logoff_frame();

// LAN_X_SET_TRACK_POWER_ON / _OFF.
std::array<std::uint8_t, 7> track_power_frame(PowerOrder order);
// LAN_X_SET_LOCO_DRIVE. `speed` is masked to 7 bits; 14 and 28 steps have
// their own codes, any other count is sent as 128.
std::array<std::uint8_t, 10> loco_drive_frame(std::uint16_t address, std::uint8_t speed, DriveDirection direction,
                                              std::uint16_t speed_steps);
// LAN_X_SET_LOCO_FUNCTION. `index` is masked to 6 bits.
std::array<std::uint8_t, 10> loco_function_frame(std::uint16_t address, std::uint8_t index, FunctionValue value);
// LAN_X_SET_TURNOUT. Address 0 goes out as address 1 would; only bit 0 of
// `output` is sent.
std::array<std::uint8_t, 9> turnout_frame(std::uint16_t address, std::uint32_t output, TurnoutOrder order);

}  // namespace ferrovanta::z21
