// Walking and searching the large layout. Yardsticks: the 2,000 mm look-ahead
// walks from the heads of all 50 trains 0.3 ms in total; block_path_pairs of
// a block of about 20 tracks 40 us; find_track_path between ends 20 tracks
// apart 5 ms; find_simple_path 1 ms; track_length_scale allocates nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "catalog/track_catalog.h"
#include "network/connectivity.h"
#include "network/tracks.h"
#include "support/large_layout.h"

namespace {
// Constant-initialised before any dynamic initialisation runs, so allocations made while other
// globals are built are counted and not lost.
std::atomic<std::size_t> g_allocations{0};
}  // namespace

// Counts every allocation of the process, so a benchmark can tell that a call made none.
void* operator new(std::size_t size) {
    // Relaxed order is enough: the tally is read as a difference and orders no other memory.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for a failure here, so a zero-size request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both forms of delete must go to free, since operator new above takes its memory from malloc;
// change the three together.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace ferrovanta {
namespace {

// Built on the first call and kept for the whole run. The benchmarks take it by const reference,
// so none changes what the next one measures.
Project& layout() {
    static Project project = [] {
        Project p = bench::make_large_layout();
        rebuild_port_links(p.infra);
        // Every tenth piece measured 2 % longer than drawn.
        for (auto& [id, track] : p.infra.tracks)
            if (id.value % 10 == 3) track.real_length = 1.02 * track_path_length(p.infra, id, track.active_path_id)->end;
        return p;
    }();
    return project;
}

// The plain ring pieces of the first loop in laying order (the loop's ids run
// from 0, its turnouts' sidings in between).
std::vector<TrackID> first_ring(const Infrastructure& infra) {
    std::vector<TrackID> ring;
    TrackID at(0);
    PortReference exit{at, infra.catalog->definition(infra.tracks.get(at)->definition)->ports[1]};
    ring.push_back(at);
    // Stops at an open end or on coming back to the first piece, so the ring must close on the
    // piece it started from.
    while (auto next = linked_port(infra, exit)) {
        if (next->track == ring.front()) break;
        ring.push_back(next->track);
        // Each piece is left by ports[1] whichever port it was entered by, so the pieces have to
        // be laid head to tail, ports[1] to ports[0].
        exit = PortReference{next->track, infra.catalog->definition(infra.tracks.get(next->track)->definition)->ports[1]};
    }
    return ring;
}

void BM_LookAheadOfAllTrains(benchmark::State& state) {
    const Project& p = layout();
    std::size_t spans = 0;
    for (auto _ : state) {
        // Reset per iteration, so the counter shows the spans of one pass over the trains and not
        // a growing sum.
        spans = 0;
        for (const auto& [id, train] : p.trains) {
            auto walk = advance_along_tracks(p.infra, train.position, train.forward_direction, 2000.0, {});
            spans += walk.size();
            benchmark::DoNotOptimize(walk);
        }
    }
    state.counters["trains"] = static_cast<double>(p.trains.size());
    state.counters["spans"] = static_cast<double>(spans);
    state.counters["yardstick_us"] = 300;
}
BENCHMARK(BM_LookAheadOfAllTrains)->Unit(benchmark::kMicrosecond);

void BM_BlockPathPairs(benchmark::State& state) {
    const Project& p = layout();
    const BlockID block = p.infra.blocks.sorted_ids().front();
    // Counted once before the timed loop. The dereference requires the first block to have path
    // pairs.
    const std::size_t tracks = block_path_pairs(p.infra, block)->size();
    for (auto _ : state) benchmark::DoNotOptimize(block_path_pairs(p.infra, block));
    state.counters["tracks"] = static_cast<double>(tracks);
    state.counters["yardstick_us"] = 40;
}
BENCHMARK(BM_BlockPathPairs)->Unit(benchmark::kMicrosecond);

void BM_FindTrackPath20Apart(benchmark::State& state) {
    const Project& p = layout();
    const auto ring = first_ring(p.infra);
    const auto& catalog = *p.infra.catalog;
    auto ports = [&](TrackID t) { return catalog.definition(p.infra.tracks.get(t)->definition)->ports; };
    const PortReference from{ring[0], ports(ring[0])[0]};
    // Needs a ring of at least 21 pieces. These are the outer ports of pieces 0 and 20, so a path
    // along the ring covers 21 pieces, both ends included.
    const PortReference to{ring[20], ports(ring[20])[1]};
    std::size_t pairs = 0;
    for (auto _ : state) {
        auto found = find_track_path(p.infra, from, to, true);
        pairs = found ? found->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["pairs"] = static_cast<double>(pairs);
    state.counters["yardstick_us"] = 5000;
}
BENCHMARK(BM_FindTrackPath20Apart)->Unit(benchmark::kMicrosecond);

void BM_FindSimplePath(benchmark::State& state) {
    const Project& p = layout();
    const auto ring = first_ring(p.infra);
    // Ring pieces 0 to 8 hold no turnout (every tenth piece is one).
    const NetworkPosition from{ring[0], p.infra.tracks.get(ring[0])->active_path_id, 5.0};
    const NetworkPosition to{ring[8], p.infra.tracks.get(ring[8])->active_path_id, 5.0};
    std::size_t segments = 0;
    for (auto _ : state) {
        auto found = find_simple_path_between(p.infra, from, to);
        segments = found ? found->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["segments"] = static_cast<double>(segments);
    state.counters["yardstick_us"] = 1000;
}
BENCHMARK(BM_FindSimplePath)->Unit(benchmark::kMicrosecond);

void BM_TrackLengthScale(benchmark::State& state) {
    const Project& p = layout();
    // 13 % 10 is 3, so layout() gave piece 13 a real_length of 1.02 times its path; 14 % 10 is 4,
    // so it set none there. Both cases are timed.
    const TrackID measured(13), plain(14);
    const PathID measured_path = p.infra.tracks.get(measured)->active_path_id;
    const PathID plain_path = p.infra.tracks.get(plain)->active_path_id;
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(track_length_scale(p.infra, measured, measured_path));
        benchmark::DoNotOptimize(track_length_scale(p.infra, plain, plain_path));
    }
    // Read before state.counters is touched, because adding a counter can allocate. The difference
    // covers all iterations, so a single allocation fails the run.
    const std::size_t made = g_allocations.load() - before;
    state.counters["allocations"] = static_cast<double>(made);
    if (made != 0) state.SkipWithError("track_length_scale allocated");
}
BENCHMARK(BM_TrackLengthScale);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
