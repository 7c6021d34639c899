/*
 * Runs the loop that keeps a Z21 station polled and its replies handled. A pass sends the polls
 * when they are due, waits for at most one datagram, and then compares the connection status with
 * the one last seen. Going online asks for all R-Bus inputs, while going offline forgets inputs
 * and power, so that a reconnection starts from unknown.
 */
#include "stations/z21/z21_worker.h"

#include <array>
#include <string>

#include "logger/logger.h"
#include "stations/z21/z21_frames.h"
#include "stations/z21/z21_replies.h"

namespace ferrovanta {

namespace {

constexpr std::size_t kBufferBytes = 1500;

// When the socket can't be made, this round is skipped and the next poll tries again.
void send_polls(Z21StationState& state) {
    // The worker may look the host up: it holds no lock of the program's.
    if (!state.socket(HostLookup::Resolve)) return;
    // R-Bus broadcasts are asked for only when there is an event channel to take them.
    const std::uint32_t flags = state.events ? z21::kBroadcastBasic | z21::kBroadcastRBus : z21::kBroadcastBasic;
    state.send_unless_stopped([flags](const UdpSocket& socket) {
        (void)socket.send(z21::serial_number_request());
        (void)socket.send(z21::status_request());
        (void)socket.send(z21::broadcast_flags_frame(flags));
    });
}

void on_status_change(Z21StationState& state, ConnectionStatus status) {
    LogParams where{{"host", state.host}, {"port", std::to_string(state.port)}};
    if (status == ConnectionStatus::Online) {
        state.log->info("log.z21.online", std::move(where), kZ21LogSource);
        // Everything the station knows of its inputs, so that the sensors
        // start from the whole picture rather than from the next change.
        if (state.events && state.socket(HostLookup::Resolve)) {
            state.send_unless_stopped([](const UdpSocket& socket) {
                (void)socket.send(z21::rbus_data_request(0));
                (void)socket.send(z21::rbus_data_request(1));
            });
        }
    } else if (status == ConnectionStatus::Offline) {
        state.log->warning("log.z21.offline", std::move(where), kZ21LogSource);
        // Inputs may change while the station is away. With the groups unknown, the first frames
        // after reconnecting report all inputs instead of differences from old bytes.
        state.forget_rbus_groups();
        state.update_track_power(std::nullopt);
    }
}

}  // namespace

void run_z21_worker(Z21StationState& state, std::stop_token stop) {
    std::array<std::uint8_t, kBufferBytes> buffer;
    const auto pause = state.receive_timeout();
    // Due at once, so the first pass polls without waiting a period.
    auto next_poll = state.clock.monotonic_now();
    ConnectionStatus seen = ConnectionStatus::Connecting;
    while (!stop.stop_requested()) {
        if (state.clock.monotonic_now() >= next_poll) {
            // Counted from now, not from the missed time, so a slow pass is not followed by a
            // burst of polls. It is set before send_polls, whose name lookup may take long.
            next_poll = state.clock.monotonic_now() + state.timing.period;
            send_polls(state);
        }
        if (const auto socket = state.current_socket(); !socket) {
            state.clock.sleep_for(pause, stop);
        } else {
            const auto received = socket->receive(buffer);
            if (received.kind == UdpSocket::Received::Kind::Datagram) {
                // Any datagram counts as a sign of life, even one whose frames are all ignored.
                state.mark_received();
                handle_z21_datagram(state, std::span<const std::uint8_t>(buffer.data(), received.size));
            } else if (received.kind == UdpSocket::Received::Kind::Failed) {
                // An unreachable station answers at once with an error, which
                // would otherwise spin the loop.
                state.clock.sleep_for(pause, stop);
            }
        }
        if (const auto status = state.status(); status != seen) {
            seen = status;
            on_status_change(state, status);
        }
    }
}

}  // namespace ferrovanta
