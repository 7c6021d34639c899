// Trains on the large layout, 50 of them moving. Yardsticks: advance_train of
// all 50 0.3 ms in total (its share of the 1 ms execution step); refreshing all
// 50 footprints 0.1 ms while they fit, 1 ms when every one is recomputed;
// publish_train_update of all 50, views built and turned into event values,
// 0.2 ms; get_all_locomotives through the dispatcher 20 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "rolling/footprint.h"
#include "rolling/locomotive_view.h"
#include "rolling/trajectory.h"
#include "support/page_commands.h"
#include "support/trains_layout.h"

namespace ferrovanta {
namespace {

using bench::ValueListener;

Project moving_layout() { return bench::trains_layout({.running_speed_mms = 150.0}); }

void BM_AdvanceAllTrains(benchmark::State& state) {
    Project p = moving_layout();
    for (auto _ : state) {
        for (auto& [id, train] : p.trains) {
            TrainAdvance advance = advance_train(train, p.infra, p.locomotives, std::chrono::milliseconds(50), false);
            benchmark::DoNotOptimize(advance);
        }
    }
    state.counters["trains_still_running"] = static_cast<double>(bench::running_trains(p));
    state.counters["yardstick_us"] = 300;
}
BENCHMARK(BM_AdvanceAllTrains)->Unit(benchmark::kMicrosecond);

void BM_RefreshFootprintsThatFit(benchmark::State& state) {
    Project p = moving_layout();
    for (auto _ : state)
        for (auto& [id, train] : p.trains) refresh_train_footprint(train, p.infra, p.locomotives);
    state.counters["yardstick_us"] = 100;
}
BENCHMARK(BM_RefreshFootprintsThatFit)->Unit(benchmark::kMicrosecond);

void BM_RefreshFootprintsRecomputed(benchmark::State& state) {
    Project p = moving_layout();
    for (auto _ : state) {
        for (auto& [id, train] : p.trains) {
            train.footprint.clear();  // keeps its capacity: the walk's cost is what is measured
            refresh_train_footprint(train, p.infra, p.locomotives);
        }
    }
    state.counters["yardstick_us"] = 1000;
}
BENCHMARK(BM_RefreshFootprintsRecomputed)->Unit(benchmark::kMicrosecond);

void BM_PublishAllTrains(benchmark::State& state) {
    Project p = moving_layout();
    for (auto& [id, train] : p.trains) (void)advance_train(train, p.infra, p.locomotives, std::chrono::milliseconds(50), false);
    ValueListener listener;
    for (auto _ : state)
        for (const auto& [id, train] : p.trains) publish_train_update(train, p.locomotives, p.infra, listener);
    state.counters["reports_per_pass"] =
        static_cast<double>(listener.reports) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["yardstick_us"] = 200;
}
BENCHMARK(BM_PublishAllTrains)->Unit(benchmark::kMicrosecond);

void BM_GetAllLocomotivesThroughDispatcher(benchmark::State& state) {
    bench::PageCommands page(moving_layout());
    const std::size_t bytes = bench::invoke_every_iteration(state, page.dispatcher, "get_all_locomotives", "{}");
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    state.counters["yardstick_ms"] = 20;
}
BENCHMARK(BM_GetAllLocomotivesThroughDispatcher)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
