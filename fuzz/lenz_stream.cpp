// The Lenz worker's receiving side on arbitrary byte streams cut into
// arbitrary reads: framing, classification and the handling of each message,
// with a request in flight. No crash, and between reads the receive buffer
// keeps no more than one unfinished frame.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "common/clock.h"
#include "stations/lenz/lenz_messages.h"
#include "stations/lenz/lenz_worker.h"

using namespace ferrovanta;
using namespace ferrovanta::lenz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // First byte: the configured address and what the request in flight waits
    // for; second: the seed of the read sizes.
    const std::uint8_t setup = data[0];
    std::uint32_t seed = data[1];
    const std::span<const std::uint8_t> stream(data + 2, size - 2);

    auto [sender, receiver] = sensor_event_channel();
    const std::optional<std::uint8_t> configured =
        setup & 0x80 ? std::optional<std::uint8_t>(setup & 0x1F) : std::nullopt;
    lenz::LenzStation station({"lenz", LenzConfig{"/dev/ttyFUZZ", configured}}, system_clock(), sender, {},
                        [] { return Err("no port"); });
    LenzLinkState link;
    const ReplyExpectation expectations[] = {ExpectNothing{},         ExpectStatus{},          ExpectFeedback{},
                                             ExpectLocoInfo{3},       ExpectFunctionStatus{1000},
                                             ExpectInterfaceAddress{}};
    auto arm = [&](std::uint8_t which) {
        link.in_flight = InFlightRequest{status_request(), std::chrono::steady_clock::now(),
                                         expectations[which % std::size(expectations)], 1};
    };
    arm(setup);

    std::size_t at = 0;
    while (at < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t chunk = std::min<std::size_t>(stream.size() - at, 1 + (seed >> 16) % 40);
        lenz_process_bytes(station, link, stream.subspan(at, chunk));
        if (link.receive_buffer.size() > kLenzMaxPendingBytes) std::abort();
        at += chunk;
        if (!link.in_flight) arm(static_cast<std::uint8_t>(seed >> 8));
        while (receiver.try_receive()) {
        }
    }
    return 0;
}
