// The audit and the repair of stale ports, and deleting a piece, on the large
// layout. Yardsticks: check_connectivity 20 ms and apply_infrastructure_fix
// 20 ms on a layout with 50 stale ports (the repair with its rebuild of the
// derived data; its records part and the repair that finds nothing to do are
// shown apart); delete_track_instance 100 ms, its undo snapshot included.
#include <benchmark/benchmark.h>

#include <vector>

#include "catalog/track_catalog.h"
#include "commands/connectivity_audit.h"
#include "commands/track_edits.h"
#include "network/blocks.h"
#include "network/connectivity_audit.h"
#include "services/neighbours.h"
#include "support/large_layout.h"

namespace ferrovanta {
namespace {

Project make_layout() {
    Project p = bench::make_large_layout();
    NullEventListener listener;
    recompute_infrastructure(p.infra, listener, *p.log, {});
    return p;
}

// Every hundredth joint's end at the first port of its piece names port 5
// instead, which no piece lists: 50 stale ports on the large layout, each of
// which the repair can give back its first port.
void make_stale(Infrastructure& infra) {
    std::size_t n = 0;
    for (const auto& [id, joint] : infra.connectivities.sorted()) {
        if (n++ % 100 != 0) continue;
        Connectivity& record = *infra.connectivities.get(id);
        for (PortReference* end : {&record.a, &record.b}) {
            const TrackInstance* track = infra.tracks.get(end->track);
            if (track && infra.catalog->definition(track->definition)->ports.front() == end->port) {
                end->port = PortID(5);
                break;
            }
        }
    }
}

void BM_CheckConnectivity(benchmark::State& state) {
    Project p = make_layout();
    make_stale(p.infra);
    NullEventListener listener;
    std::size_t issues = 0;
    for (auto _ : state) {
        issues = check_connectivity(p.infra, listener).size();
        benchmark::DoNotOptimize(issues);
    }
    state.counters["tracks"] = static_cast<double>(p.infra.tracks.size());
    state.counters["joints"] = static_cast<double>(p.infra.connectivities.size());
    state.counters["issues"] = static_cast<double>(issues);
    state.counters["yardstick_ms"] = 20;
}
BENCHMARK(BM_CheckConnectivity)->Unit(benchmark::kMillisecond);

void BM_RewriteStalePorts(benchmark::State& state) {
    Project p = make_layout();
    make_stale(p.infra);
    const auto stale = p.infra.connectivities;
    std::size_t rewritten = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.infra.connectivities = stale;
        state.ResumeTiming();
        rewritten = rewrite_stale_ports(p.infra).value();
        benchmark::DoNotOptimize(rewritten);
    }
    state.counters["rewritten"] = static_cast<double>(rewritten);
    state.counters["yardstick_ms"] = 20;
}
BENCHMARK(BM_RewriteStalePorts)->Unit(benchmark::kMillisecond);

// The whole command on a layout without stale ports: the table is built and
// nothing is rewritten, as when the user asks for a repair that is not needed.
void BM_ApplyInfrastructureFixNothingToDo(benchmark::State& state) {
    Project p = make_layout();
    ProjectNeighbours neighbours;
    for (auto _ : state) benchmark::DoNotOptimize(apply_infrastructure_fix(p, neighbours));
    state.counters["yardstick_ms"] = 20;
}
BENCHMARK(BM_ApplyInfrastructureFixNothingToDo)->Unit(benchmark::kMillisecond);

// The whole command with 50 stale ports: records, derived data and log.
void BM_ApplyInfrastructureFix(benchmark::State& state) {
    Project p = make_layout();
    make_stale(p.infra);
    const auto stale = p.infra.connectivities;
    ProjectNeighbours neighbours;
    std::size_t rewritten = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.infra.connectivities = stale;
        state.ResumeTiming();
        rewritten = apply_infrastructure_fix(p, neighbours).value();
    }
    state.counters["rewritten"] = static_cast<double>(rewritten);
    state.counters["yardstick_ms"] = 20;
}
BENCHMARK(BM_ApplyInfrastructureFix)->Unit(benchmark::kMillisecond);

void BM_DeleteTrackInstance(benchmark::State& state) {
    // A layout of its own: each run deletes the next piece of the loops.
    Project p = make_layout();
    const std::vector<TrackID> ids = p.infra.tracks.sorted_ids();
    std::size_t next = 0;
    for (auto _ : state) {
        auto done = delete_track_instance(p, ids.at(next++ % ids.size()));
        benchmark::DoNotOptimize(done);
    }
    state.counters["undo_steps"] = static_cast<double>(p.undo_stack.size());
    state.counters["yardstick_ms"] = 100;
}
BENCHMARK(BM_DeleteTrackInstance)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
