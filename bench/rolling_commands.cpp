// The rolling-stock commands on the large layout (50 trains on 5,000 pieces).
// Yardsticks: get_all_trains through the dispatcher 20 ms;
// place_train_at_position and preview_train_composition 10 ms each, without
// the undo snapshot.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/rolling.h"
#include "rolling/locomotive_view.h"
#include "rolling/rolling.h"
#include "support/page_commands.h"
#include "support/trains_layout.h"

namespace ferrovanta {
namespace {

Project placed_layout() { return bench::trains_layout(); }

void BM_GetAllTrainsThroughDispatcher(benchmark::State& state) {
    bench::PageCommands page(placed_layout());
    const std::size_t bytes = bench::invoke_every_iteration(state, page.dispatcher, "get_all_trains", "{}");
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    state.counters["yardstick_ms"] = 20;
}
BENCHMARK(BM_GetAllTrainsThroughDispatcher)->Unit(benchmark::kMillisecond);

// One train put back and forth between where it stands and 30 mm further on,
// in Auto, so every check runs against the other 49 trains.
void BM_PlaceTrainAtPosition(benchmark::State& state) {
    Project p = placed_layout();
    p.interaction_mode = InteractionMode::Auto;
    const auto [train_id, train] = p.trains.sorted().front();
    const auto locos = composition_locomotives(train->composition);
    const LocomotiveID loco(locos.front().first);
    const auto view = locomotive_view_by_id(p.locomotives, p.trains, p.infra, loco.value);
    if (!view) {
        state.SkipWithError("the first train has no locomotive view");
        return;
    }
    NetworkPosition spots[2] = {view->position, view->position};
    spots[1].abscissa += 30.0;
    std::size_t placed = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        auto r = place_train_at_position_locked(p, loco, spots[i++ % 2], view->forward_direction);
        placed += static_cast<bool>(r);
        benchmark::DoNotOptimize(r);
    }
    state.counters["placed_share"] =
        static_cast<double>(placed) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["yardstick_ms"] = 10;
}
BENCHMARK(BM_PlaceTrainAtPosition)->Unit(benchmark::kMillisecond);

// The first train with a wagon behind its locomotive.
void BM_PreviewTrainComposition(benchmark::State& state) {
    const Project p = placed_layout();
    const auto [train_id, train] = p.trains.sorted().front();
    std::vector<Vehicle> composition = train->composition;
    composition.push_back(Wagon{VehicleRepresentation::with_color("#000"), 120.0, true});
    std::size_t ok = 0;
    for (auto _ : state) {
        auto view = preview_train_composition(p, train_id, composition);
        ok += static_cast<bool>(view);
        benchmark::DoNotOptimize(view);
    }
    if (ok != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a preview failed");
    state.counters["yardstick_ms"] = 10;
}
BENCHMARK(BM_PreviewTrainComposition)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
