// The Z21 driver's two hot paths. An order runs under the project lock: one
// drive order built, logged and sent to a loopback socket (yardstick
// <= 50 us). The worker handles every datagram the station sends: one holding
// a power broadcast and an R-Bus frame (yardstick <= 20 us), unchanged, and
// with one input and the power changing each time.
#include <array>
#include <cstdint>
#include <stop_token>
#include <thread>

#include <benchmark/benchmark.h>

#include "common/worker.h"
#include "stations/udp_socket.h"
#include "stations/z21/z21_replies.h"
#include "stations/z21/z21_station.h"

namespace {

using namespace ferrovanta;

// A loopback port that reads and forgets, so that sends never find it full.
class Sink {
public:
    Sink() : socket_(*UdpSocket::bind("127.0.0.1", 0)) {
        (void)socket_.set_receive_timeout(std::chrono::milliseconds(20));
        thread_ = std::jthread([this](std::stop_token stop) {
            std::array<std::uint8_t, 1500> buffer;
            while (!stop.stop_requested()) (void)socket_.receive(buffer);
        });
    }
    std::uint16_t port() const { return socket_.local_port(); }

private:
    UdpSocket socket_;
    std::jthread thread_;
};

void BM_Z21DriveOrder(benchmark::State& state) {
    Sink sink;
    const StationContext context{system_clock(), system_thread_launcher(), std::nullopt, DriverTiming{}, nullptr};
    // The worker stays at its gate: only the order's own work is measured.
    auto station = build_z21_station({"z21", Z21Station{"127.0.0.1", sink.port()}}, context);
    std::uint8_t speed = 0;
    for (auto _ : state) {
        (*station)->drive_locomotive(1234, speed, DriveDirection::Forward, 128);
        speed = static_cast<std::uint8_t>((speed + 1) & 0x7F);
    }
}
BENCHMARK(BM_Z21DriveOrder)->Unit(benchmark::kMicrosecond);

constexpr std::array<std::uint8_t, 22> kPowerOnAndRBus{0x07, 0x00, 0x40, 0x00, 0x61, 0x01, 0x60, 0x0F,
                                                       0x00, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
constexpr std::array<std::uint8_t, 22> kPowerOffAndRBus{0x07, 0x00, 0x40, 0x00, 0x61, 0x00, 0x61, 0x0F,
                                                        0x00, 0x80, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
                                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x80};

void handle_datagrams(benchmark::State& state, bool changing) {
    auto [sender, receiver] = sensor_event_channel();
    Z21StationState station({"z21", Z21Station{"127.0.0.1", 21105}}, system_clock(), std::move(sender));
    handle_z21_datagram(station, kPowerOnAndRBus);
    while (receiver.try_receive()) {
    }
    bool on = true;
    for (auto _ : state) {
        if (changing) on = !on;
        handle_z21_datagram(station, on ? kPowerOnAndRBus : kPowerOffAndRBus);
        while (receiver.try_receive()) {
        }
    }
}

void BM_Z21DatagramUnchanged(benchmark::State& state) { handle_datagrams(state, false); }
BENCHMARK(BM_Z21DatagramUnchanged)->Unit(benchmark::kMicrosecond);

void BM_Z21DatagramChanging(benchmark::State& state) { handle_datagrams(state, true); }
BENCHMARK(BM_Z21DatagramChanging)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
