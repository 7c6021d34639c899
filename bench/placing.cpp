// Placing, bending and the derived network data on the large layout, with
// its blocks between turnouts so that every block's track path is found.
// Yardsticks: recompute_infrastructure (routes excluded) 150 ms;
// place_track_instance with two joints 100 ms, its undo snapshot included;
// update_flexible_track_path without commit 1 ms; the blocks under all 50
// trains' footprints from the track -> block table 50 us (a share of the
// 1 ms execution step).
#include <benchmark/benchmark.h>

#include <set>
#include <vector>

#include "catalog/track_catalog.h"
#include "commands/tracks.h"
#include "logger/logger.h"
#include "network/blocks.h"
#include "network/connectivity.h"
#include "network/tracks.h"
#include "shell/fake_shell.h"
#include "support/large_layout.h"

namespace ferrovanta {
namespace {

Project make_layout() {
    bench::LargeLayoutSize size;
    size.blocks_between_turnouts = true;
    Project p = bench::make_large_layout(size);
    NullEventListener listener;
    recompute_infrastructure(p.infra, listener, *p.log, {});
    return p;
}

Project& layout() {
    static Project project = make_layout();
    return project;
}

void BM_RecomputeInfrastructure(benchmark::State& state) {
    Project& p = layout();
    NullEventListener listener;
    for (auto _ : state) {
        recompute_infrastructure(p.infra, listener, *p.log, {});
        benchmark::DoNotOptimize(p.infra.derived.track_to_block.size());
    }
    std::size_t found = 0;
    for (BlockID block : p.infra.blocks.sorted_ids()) found += block_track_path(p.infra, block).has_value();
    state.counters["tracks"] = static_cast<double>(p.infra.tracks.size());
    state.counters["blocks"] = static_cast<double>(p.infra.blocks.size());
    state.counters["blocks_with_path"] = static_cast<double>(found);
    state.counters["tracks_on_blocks"] = static_cast<double>(p.infra.derived.track_to_block.size());
    state.counters["yardstick_ms"] = 150;
}
BENCHMARK(BM_RecomputeInfrastructure)->Unit(benchmark::kMillisecond);

// Two open ends: the last pieces of the first two sidings.
std::vector<PortReference> open_ends(const Infrastructure& infra, std::size_t count) {
    std::vector<PortReference> ends;
    for (TrackID id : infra.tracks.sorted_ids()) {
        const TrackDefinition* d = infra.catalog->definition(infra.tracks.get(id)->definition);
        if (!d || d->ports.size() != 2) continue;
        const PortReference end{id, d->ports[1]};
        if (!linked_port(infra, end)) ends.push_back(end);
        if (ends.size() == count) break;
    }
    return ends;
}

void BM_PlaceTrackWithTwoJoints(benchmark::State& state) {
    // A layout of its own: the placements pile up on it.
    Project p = make_layout();
    const std::vector<PortReference> ends = open_ends(p.infra, 2);
    const TrackDefinition& straight = *p.infra.catalog->find_definition(Vendor::Generic, "002");
    PlaceTrackArgs args;
    args.vendor = Vendor::Generic;
    args.reference = "002";
    args.altitude = 12.5;
    args.connections = {{ends.at(0), straight.ports[0]}, {ends.at(1), straight.ports[1]}};
    for (auto _ : state) {
        // Each placement takes the two ends from the one before, which is
        // left loose: the joints made and parted stay the same every time.
        auto id = place_track_body(p, args);
        benchmark::DoNotOptimize(id);
    }
    state.counters["undo_steps"] = static_cast<double>(p.undo_stack.size());
    state.counters["snapshot_kb"] = p.undo_stack.empty() ? 0.0 : p.undo_stack.back().snapshot.text().size() / 1024.0;
    state.counters["yardstick_ms"] = 100;
}
BENCHMARK(BM_PlaceTrackWithTwoJoints)->Unit(benchmark::kMillisecond);

void BM_UpdateFlexibleTrackPathWithoutCommit(benchmark::State& state) {
    Project& p = layout();
    FakeShell shell;
    const TrackID track = p.infra.tracks.sorted_ids().front();
    // A drag's shape: eight nodes, seven segments.
    std::vector<FlexNode> nodes;
    for (int i = 0; i < 8; ++i) {
        const double x = 100.0 * i;
        nodes.push_back(FlexNode{Point{x, (i % 2) * 40.0}, Point{x - 30.0, 10.0}, Point{x + 30.0, 10.0}});
    }
    for (auto _ : state) {
        FlexiblePathArgs args{track.value, nodes, false};
        auto done = update_flexible_track_path_body(shell, p, std::move(args));
        benchmark::DoNotOptimize(done);
    }
    state.counters["yardstick_ms"] = 1;
}
BENCHMARK(BM_UpdateFlexibleTrackPathWithoutCommit)->Unit(benchmark::kMicrosecond);

void BM_BlocksUnderAllFootprints(benchmark::State& state) {
    Project& p = layout();
    // Each train's footprint as the execution step keeps it: its length
    // walked back from its head.
    std::vector<std::vector<TrackSpan>> footprints;
    std::size_t spans = 0;
    for (const auto& [id, train] : p.trains) {
        footprints.push_back(advance_along_tracks(p.infra, train.position, !train.forward_direction, 480.0, {}));
        spans += footprints.back().size();
    }
    std::set<BlockID> blocks;
    for (auto _ : state) {
        blocks.clear();
        const auto& table = p.infra.derived.track_to_block;
        for (const auto& footprint : footprints) {
            for (const TrackSpan& span : footprint) {
                auto it = table.find(span.track_id);
                if (it != table.end()) blocks.insert(it->second);
            }
        }
        benchmark::DoNotOptimize(blocks.size());
    }
    state.counters["trains"] = static_cast<double>(footprints.size());
    state.counters["spans"] = static_cast<double>(spans);
    state.counters["blocks"] = static_cast<double>(blocks.size());
    state.counters["yardstick_us"] = 50;
}
BENCHMARK(BM_BlocksUnderAllFootprints)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
