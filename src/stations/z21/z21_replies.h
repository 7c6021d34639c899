#pragma once
// What the Z21 sends back: a datagram split into its frames, R-Bus feedback
// turned into sensor events, and the track power read from LAN_X messages.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "stations/command_station.h"
#include "stations/xpressnet/xpressnet.h"

namespace ferrovanta {

class Z21StationState;

namespace z21 {

// Calls `each` with every frame of `datagram`, in order, without copying.
// Splitting stops at the first DataLen below 4 or beyond the bytes left.
template <class F>
void for_each_frame(std::span<const std::uint8_t> datagram, F&& each) {
    std::size_t at = 0;
    while (datagram.size() - at > 3) {
        const std::size_t length = datagram[at] | (std::size_t(datagram[at + 1]) << 8);
        if (length < 4 || length > datagram.size() - at) return;
        each(datagram.subspan(at, length));
        at += length;
    }
}

// The power a LAN_X message tells of: a power broadcast, the status bits of a
// status answer (short circuit before off before emergency stop), or the
// short-circuit broadcast 61 08. None for every other message.
std::optional<TrackPowerState> track_power_of(std::span<const std::uint8_t> message);

}  // namespace z21

// Handles every frame of one received datagram: R-Bus changes go to the
// event channel (when the station has one) with their Debug entries, a new
// track power is stored and a change logged. Malformed frames are ignored.
void handle_z21_datagram(Z21StationState& state, std::span<const std::uint8_t> datagram);

}  // namespace ferrovanta
