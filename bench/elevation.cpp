// Heights on the large layout. Yardsticks: moving a level that holds every
// track end of the layout 20 ms (the undo snapshot, which every edit takes,
// is measured apart); a ramp over a chain of 200 tracks 5 ms; the tracks of
// a level 2 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "catalog/track_catalog.h"
#include "commands/elevation.h"
#include "elevation/elevation.h"
#include "elevation/levels.h"
#include "network/connectivity.h"
#include "project/history.h"
#include "support/large_layout.h"

namespace ferrovanta {
namespace {

constexpr std::uint32_t kChainLength = 200;

// The large layout with a ground level (every piece stands on it: nothing is
// raised yet), the page's listener left out, and a line of 200 straights
// laid beside the loops for the ramp.
struct Layout {
    Layout() : project(bench::make_large_layout()) {
        Infrastructure& infra = project.infra;
        const TrackInstance& model = *infra.tracks.get(TrackID(0));
        const TrackDefinition& definition = *infra.catalog->definition(model.definition);
        for (std::uint32_t i = 0; i < kChainLength; ++i) {
            TrackInstance t = model;
            t.position = Point{200.0 * i, -5000.0};
            chain.push_back(infra.tracks.add_entity(std::move(t)).value());
            if (i > 0) {
                Connectivity c;
                c.a = PortReference{chain[i - 1], definition.ports[1]};
                c.b = PortReference{chain[i], definition.ports[0]};
                (void)infra.connectivities.add_entity(c);
            }
        }
        rebuild_port_links(infra);
        ground = infra.levels.add_entity(Level{0, "ground", 0.0}).value();
        tracks = infra.tracks.size();
    }
    Project project;
    std::vector<TrackID> chain;
    std::uint32_t ground = 0;
    std::size_t tracks = 0;
};

Layout& layout() {
    static Layout l;
    return l;
}

// Each round trip moves every end of the layout up and back down again.
void BM_MoveLevelHoldingEveryTrack(benchmark::State& state) {
    Layout& l = layout();
    Project& p = l.project;
    double at = 0.0;
    for (auto _ : state) {
        const double to = at == 0.0 ? 50.0 : 0.0;
        p.infra.levels.get(l.ground)->altitude = to;
        move_level_tracks(p.infra, *p.listener, at, to);
        emit_levels(p.infra, *p.listener);
        move_level_scenery(p.scenery, *p.listener, at, to);
        at = to;
    }
    state.counters["tracks"] = static_cast<double>(l.tracks);
    state.counters["yardstick_ms"] = 20;
}
BENCHMARK(BM_MoveLevelHoldingEveryTrack)->Unit(benchmark::kMillisecond);

// The same edit as the page's command does it, undo snapshot included.
void BM_UpdateLevelCommand(benchmark::State& state) {
    Layout& l = layout();
    Project& p = l.project;
    double at = p.infra.levels.get(l.ground)->altitude;
    for (auto _ : state) {
        const double to = at == 0.0 ? 50.0 : 0.0;
        benchmark::DoNotOptimize(update_level(p, l.ground, "ground", to));
        at = to;
    }
    p.undo_stack.clear();
}
BENCHMARK(BM_UpdateLevelCommand)->Unit(benchmark::kMillisecond);

// Ordering, grading and reporting the chain; the undo snapshot apart.
void BM_RampOverTwoHundredTracks(benchmark::State& state) {
    Layout& l = layout();
    Project& p = l.project;
    double top = 60.0;
    for (auto _ : state) {
        auto chain = order_ramp_chain(p.infra, l.chain);
        const RampPlan plan = plan_of_chain(p.infra, *chain);
        grade_ramp_altitudes(p.infra, *chain, 0.0, top);
        notify_tracks_changed(p.infra, *p.listener, std::set<TrackID>(plan.tracks.begin(), plan.tracks.end()));
        benchmark::DoNotOptimize(write_ramp_plan_json(plan));
        top = top == 60.0 ? 80.0 : 60.0;
    }
    state.counters["tracks"] = kChainLength;
    state.counters["yardstick_ms"] = 5;
}
BENCHMARK(BM_RampOverTwoHundredTracks)->Unit(benchmark::kMillisecond);

void BM_CreateRampCommand(benchmark::State& state) {
    Layout& l = layout();
    Project& p = l.project;
    for (auto _ : state) benchmark::DoNotOptimize(create_ramp(p, l.chain, 0.0, 60.0));
    p.undo_stack.clear();
}
BENCHMARK(BM_CreateRampCommand)->Unit(benchmark::kMillisecond);

void BM_TracksOnLevel(benchmark::State& state) {
    Layout& l = layout();
    std::size_t found = 0;
    for (auto _ : state) {
        auto tracks = tracks_on_level(l.project.infra, l.ground);
        found = tracks.size();
        benchmark::DoNotOptimize(tracks);
    }
    state.counters["tracks"] = static_cast<double>(found);
    state.counters["yardstick_ms"] = 2;
}
BENCHMARK(BM_TracksOnLevel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
