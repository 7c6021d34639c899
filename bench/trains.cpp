// Trains on the large layout, 50 of them moving. Yardsticks: advance_train of
// all 50 0.3 ms in total (its share of the 1 ms execution step); refreshing all
// 50 footprints 0.1 ms while they fit, 1 ms when every one is recomputed;
// publish_train_update of all 50, views built and turned into event values,
// 0.2 ms; get_all_locomotives through the dispatcher 20 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "commands/commands.h"
#include "commands/dispatcher.h"
#include "network/blocks.h"
#include "network/connectivity.h"
#include "project/shared_project.h"
#include "rolling/footprint.h"
#include "rolling/locomotive_view.h"
#include "rolling/trajectory.h"
#include "shell/fake_shell.h"
#include "shell/task_runtime.h"
#include "support/large_layout.h"

namespace ferrovanta {
namespace {

Project moving_layout() {
    bench::LargeLayoutSize size;
    size.blocks_between_turnouts = true;
    Project p = bench::make_large_layout(size);
    rebuild_port_links(p.infra);
    rebuild_sensor_index(p.infra, *p.log);
    refresh_track_to_block(p.infra);
    for (auto& [id, train] : p.trains) {
        train.speed = 150.0;
        train.target_speed = 150.0;
        train.status = TrainStatus::running();
        refresh_train_footprint(train, p.infra, p.locomotives);
    }
    return p;
}

std::size_t moving(const Project& p) {
    std::size_t n = 0;
    for (const auto& [id, train] : p.trains) n += train.status.kind == TrainStatus::Kind::Running;
    return n;
}

void BM_AdvanceAllTrains(benchmark::State& state) {
    Project p = moving_layout();
    std::size_t swept = 0;
    for (auto _ : state) {
        for (auto& [id, train] : p.trains) {
            TrainAdvance advance = advance_train(train, p.infra, p.locomotives, std::chrono::milliseconds(50), false);
            swept += advance.sweep.size();
            benchmark::DoNotOptimize(advance);
        }
    }
    state.counters["trains_still_running"] = static_cast<double>(moving(p));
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

// Turns every report into the value the page receives, as the shell's listener
// does before it hands the text over.
class ValueListener final : public NullEventListener {
public:
    void locomotive_updated(const LocomotiveView& view) override { keep(locomotive_view_value(view)); }
    void emit_update(const std::string&, const JsonValue& value) override { keep(value); }
    std::size_t reports = 0;

private:
    void keep(const JsonValue& value) {
        ++reports;
        benchmark::DoNotOptimize(value);
    }
};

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
    FakeShell shell;
    TaskRuntime runtime(1, 1);
    CommandDispatcher dispatcher(shell, runtime);
    register_page_commands(dispatcher);
    shell.states().manage(std::make_shared<SharedProject>(moving_layout()));
    std::size_t replies = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        dispatcher.invoke("get_all_locomotives", "{}", [&](bool ok, std::string value) {
            replies += ok;
            bytes = value.size();
            benchmark::DoNotOptimize(value);
        });
    }
    if (replies != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a call failed");
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    state.counters["yardstick_ms"] = 20;
}
BENCHMARK(BM_GetAllLocomotivesThroughDispatcher)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
