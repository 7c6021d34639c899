// A received Z21 datagram of any bytes: split into frames, R-Bus feedback and
// LAN_X power handled against a station with an event channel. No crash, and
// every frame handed on lies inside the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/clock.h"
#include "stations/z21/z21_replies.h"
#include "stations/z21/z21_state.h"

using namespace ferrovanta;

namespace {

struct Station {
    Station() {
        auto [sender, r] = sensor_event_channel();
        receiver.emplace(std::move(r));
        state = std::make_unique<Z21StationState>(CommandStationConfig{"z21", Z21Station{"10.0.0.9", 21105}},
                                                  system_clock(), std::move(sender));
    }
    std::optional<SensorEventReceiver> receiver;
    std::unique_ptr<Z21StationState> state;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Station station;
    const std::span<const std::uint8_t> datagram(data, size);
    std::size_t covered = 0;
    z21::for_each_frame(datagram, [&](std::span<const std::uint8_t> frame) {
        if (frame.size() < 4 || frame.data() != data + covered) std::abort();
        covered += frame.size();
    });
    if (covered > size) std::abort();
    handle_z21_datagram(*station.state, datagram);
    // Each datagram reports at most both R-Bus groups.
    std::size_t events = 0;
    while (station.receiver->try_receive()) ++events;
    if (events > 160 * (size / 15 + 1)) std::abort();
    return 0;
}
