/*
 * Turns a received datagram into sensor events, a stored track power and log entries. The datagram
 * is split into frames, and the frame header decides whether the R-Bus path or the track power
 * path reads the rest. Both paths compare with what Z21StationState last stored, so a report that
 * repeats known values produces nothing.
 */
#include "stations/z21/z21_replies.h"

#include <string>
#include <variant>

#include "logger/logger.h"
#include "stations/z21/z21_frames.h"
#include "stations/z21/z21_state.h"

namespace ferrovanta {

namespace z21 {

// Takes the message without the four frame header bytes, as handle_z21_datagram cuts it.
std::optional<TrackPowerState> track_power_of(std::span<const std::uint8_t> message) {
    const XpressNetReply reply = parse_xpressnet_reply(message);
    if (const auto* power = std::get_if<xpressnet::TrackPower>(&reply)) return power->state;
    if (const auto* status = std::get_if<xpressnet::StationStatus>(&reply)) {
        // Several bits may be set together, so the order decides: 0x06 has both the 0x04 and the
        // 0x02 bit and gives ShortCircuit, not Off.
        if (status->status & 0x04) return TrackPowerState::ShortCircuit;
        if (status->status & 0x02) return TrackPowerState::Off;
        if (status->status & 0x01) return TrackPowerState::EmergencyStop;
        return TrackPowerState::On;
    }
    // LAN_X_BC_TRACK_SHORT_CIRCUIT, which plain XpressNet does not have.
    if (message.size() == 3 && message[0] == 0x61 && message[1] == 0x08 && message[2] == (0x61 ^ 0x08)) {
        return TrackPowerState::ShortCircuit;
    }
    return std::nullopt;
}

}  // namespace z21

namespace {

// Four header bytes, the group byte and ten input bytes. The exact match in handle_z21_datagram
// keeps the fixed offsets in report_rbus within the frame.
constexpr std::size_t kRBusFrameLength = 15;

void report_rbus(Z21StationState& state, std::span<const std::uint8_t> frame) {
    const std::uint8_t group = frame[4];
    // swap_rbus_group indexes an array of two with at(), which would throw for a larger group.
    if (group > 1) return;
    const auto inputs = frame.subspan<5, 10>();
    const auto before = state.swap_rbus_group(group, inputs);
    for (std::size_t n = 0; n < 10; ++n) {
        // An unknown group counts as changed in all 80 inputs, inactive ones included. Otherwise
        // XOR leaves the differing bits: 0x05 before and 0x01 now give 0x04, so input 3 is
        // reported as inactive.
        const std::uint8_t changed = before ? static_cast<std::uint8_t>((*before)[n] ^ inputs[n]) : 0xFF;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (!(changed & (1u << bit))) continue;
            const bool active = inputs[n] & (1u << bit);
            SensorEvent event;
            event.state = active;
            event.source = SensorEventSource::Hardware;
            event.bus = 1;
            // Modules count from 1 across both groups: group 1 with n = 3 is module 14.
            event.module = static_cast<std::uint8_t>(group * 10 + n + 1);
            event.input = static_cast<std::uint8_t>(bit + 1);
            state.log->debug("log.z21.rbus_sensor",
                             {{"module", std::to_string(event.module)},
                              {"input", std::to_string(event.input)},
                              {"state", active ? "true" : "false"}},
                             kZ21LogSource);
            (void)state.events->send(event);
        }
    }
}

void log_power_change(const Z21StationState& state, TrackPowerState power) {
    LogParams where{{"host", state.host}, {"port", std::to_string(state.port)}};
    switch (power) {
        case TrackPowerState::On: state.log->info("log.z21.power_on", std::move(where), kZ21LogSource); break;
        case TrackPowerState::Off: state.log->info("log.z21.power_off", std::move(where), kZ21LogSource); break;
        case TrackPowerState::ShortCircuit:
            state.log->error("log.z21.short_circuit", std::move(where), kZ21LogSource);
            break;
        case TrackPowerState::EmergencyStop:
            state.log->warning("log.z21.emergency_stop", std::move(where), kZ21LogSource);
            break;
    }
}

}  // namespace

void handle_z21_datagram(Z21StationState& state, std::span<const std::uint8_t> datagram) {
    z21::for_each_frame(datagram, [&](std::span<const std::uint8_t> frame) {
        // Low byte first. The splitter hands out no frame shorter than four bytes, so both header
        // bytes exist.
        const std::uint16_t header = frame[2] | (std::uint16_t(frame[3]) << 8);
        if (header == z21::kHeaderRBusDataChanged && frame.size() == kRBusFrameLength) {
            if (state.events) report_rbus(state, frame);
        } else if (header == z21::kHeaderXBus) {
            const auto power = z21::track_power_of(frame.subspan(4));
            // The first power after an unknown one also counts as a change and is logged.
            if (power && state.update_track_power(power)) log_power_change(state, *power);
        }
    });
}

}  // namespace ferrovanta
