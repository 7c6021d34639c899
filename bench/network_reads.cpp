// get_all_tracks on a large layout: copying 5,000 pieces under the lock, then
// sorting and writing them (yardstick: 30 ms).
#include <benchmark/benchmark.h>

#include "commands/network_reads.h"

namespace ferrovanta {
namespace {

Infrastructure large_network() {
    Infrastructure infra;
    for (std::uint32_t i = 0; i < 5000; ++i) {
        TrackInstance t;
        t.vendor = Vendor::Fleischmann;
        t.reference = "6101";
        // Forty definitions in turn, 1000 to 1039. Piece 41, for one, gets definition 1001,
        // position (4100, 2275.5) and rotation 255, and no altitude, as 41 % 3 is 2.
        t.definition = 1000 + i % 40;
        t.position = Point{i * 100.0, (i % 70) * 55.5};
        t.rotation = (i * 15) % 360;
        t.port_offsets[PortID{1}] = 0.0;
        t.port_offsets[PortID{2}] = 1.25;
        if (i % 3 == 0) t.port_altitudes[PortID{1}] = 40.0;
        (void)infra.tracks.add_entity(std::move(t));
    }
    return infra;
}

void BM_GetAllTracksLargeLayout(benchmark::State& state) {
    Infrastructure infra = large_network();
    for (auto _ : state) {
        // The copy, the sort and the writing are timed as one figure; the network is built once,
        // before the loop.
        std::string reply = tracks_reply(copy_tracks_sorted(infra));
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_GetAllTracksLargeLayout)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
