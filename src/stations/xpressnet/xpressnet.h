#pragma once
// XpressNet, the message set that the Lenz interfaces speak on their serial
// line and that the Z21 tunnels inside its LAN_X frames: building a message
// with its check byte, and sorting a received one into the kind of reply it is.

#include <cstdint>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "stations/command_station.h"

namespace ferrovanta {

namespace xpressnet {

struct TrackPower {
    TrackPowerState state;  // On, Off or EmergencyStop
    bool operator==(const TrackPower&) const = default;
};
struct ServiceMode {
    bool operator==(const ServiceMode&) const = default;
};
struct StationStatus {
    std::uint8_t status;
    bool operator==(const StationStatus&) const = default;
};
// Accessory decoder or feedback module reports, as (address, data) pairs in
// message order.
struct Feedback {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs;
    bool operator==(const Feedback&) const = default;
};
struct LocoInfo {
    std::uint8_t functions_a;  // F0 in bit 4, F4..F1 in bits 3..0
    std::uint8_t functions_b;  // F12..F5 in bits 7..0
    bool operator==(const LocoInfo&) const = default;
};
struct FunctionStatus {
    std::uint8_t f13_f20;  // F13 in bit 0
    std::uint8_t f21_f28;  // F21 in bit 0
    bool operator==(const FunctionStatus&) const = default;
};
struct TakenOver {
    std::uint8_t address_high;
    std::uint8_t address_low;
    bool operator==(const TakenOver&) const = default;
};
struct StationBusy {
    bool operator==(const StationBusy&) const = default;
};
struct NotSupported {
    bool operator==(const NotSupported&) const = default;
};
// The command station lost a message on its way from the interface; the
// sender may try again.
struct TransferError {
    bool operator==(const TransferError&) const = default;
};
struct InterfaceOk {
    bool operator==(const InterfaceOk&) const = default;
};
struct InterfaceError {
    std::uint8_t code;
    bool operator==(const InterfaceError&) const = default;
};
struct InterfaceAddress {
    std::uint8_t address;
    bool operator==(const InterfaceAddress&) const = default;
};
// Well formed but of no kind we know: the header byte, or the second byte of
// an unknown E3 message.
struct Unrecognised {
    std::uint8_t byte;
    bool operator==(const Unrecognised&) const = default;
};
struct Invalid {
    bool operator==(const Invalid&) const = default;
};

}  // namespace xpressnet

using XpressNetReply =
    std::variant<xpressnet::TrackPower, xpressnet::ServiceMode, xpressnet::StationStatus, xpressnet::Feedback,
                 xpressnet::LocoInfo, xpressnet::FunctionStatus, xpressnet::TakenOver, xpressnet::StationBusy,
                 xpressnet::NotSupported, xpressnet::TransferError, xpressnet::InterfaceOk,
                 xpressnet::InterfaceError, xpressnet::InterfaceAddress, xpressnet::Unrecognised,
                 xpressnet::Invalid>;

// Data bytes of one message at most: the header's low nibble counts them.
inline constexpr std::size_t kXpressNetMaxData = 15;

// The header byte, the data bytes and their check byte (the XOR of every byte
// before it). The header's low nibble must equal the number of data bytes, at
// most 15.
std::vector<std::uint8_t> xpressnet_message(std::uint8_t header, std::span<const std::uint8_t> data);
inline std::vector<std::uint8_t> xpressnet_message(std::uint8_t header,
                                                   std::initializer_list<std::uint8_t> data) {
    return xpressnet_message(header, std::span<const std::uint8_t>(data.begin(), data.size()));
}

// One complete received message, header through check byte. Never fails: a
// message that is not well formed is Invalid.
XpressNetReply parse_xpressnet_reply(std::span<const std::uint8_t> message);

}  // namespace ferrovanta
