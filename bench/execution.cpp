// The execution engine on the large layout with its 50 trains moving.
// Yardsticks: one whole step 1 ms (2% of the 50 ms period), of which advancing
// every train 0.3 ms and the supervisor's tick 0.3 ms; one sensor event in
// Auto mode that corrects a train 0.5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "execution/execution.h"
#include "project/project.h"
#include "rolling/footprint.h"
#include "rolling/trajectory.h"
#include "supervisor/supervisor_tick.h"
#include "support/trains_layout.h"

namespace ferrovanta {
namespace {

using bench::ValueListener;

Project moving_layout(ExecutionMode mode, InteractionMode interaction) {
    Project p = bench::trains_layout({.block_point_modes = true, .running_speed_mms = 150.0});
    p.mode = mode;
    p.interaction_mode = interaction;
    p.listener = std::make_shared<ValueListener>();
    return p;
}

// Simulation with Auto: every train moves, the sensors are simulated from
// them, the blocks follow them and the moved ones are published.
void BM_ExecutionStep(benchmark::State& state) {
    Project p = moving_layout(ExecutionMode::Simulation, InteractionMode::Auto);
    ExecutionLoopState loop;
    Instant now = std::chrono::steady_clock::now();
    p.last_step_time = now;
    const auto& listener = static_cast<const ValueListener&>(*p.listener);
    execution_tick(loop, p, now += std::chrono::milliseconds(50));  // the first pushes
    const std::size_t before = listener.reports;
    for (auto _ : state) execution_tick(loop, p, now += std::chrono::milliseconds(50));
    state.counters["trains_still_running"] = static_cast<double>(bench::running_trains(p));
    state.counters["reports_per_step"] = static_cast<double>(listener.reports - before) /
                                         static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["yardstick_us"] = 1000;
}
BENCHMARK(BM_ExecutionStep)->Unit(benchmark::kMicrosecond);

// The step's share for the trains alone, as the step calls it.
void BM_ExecutionStepAdvanceShare(benchmark::State& state) {
    Project p = moving_layout(ExecutionMode::Simulation, InteractionMode::Auto);
    for (auto _ : state) {
        for (auto& [id, train] : p.trains)
            benchmark::DoNotOptimize(advance_train(train, p.infra, p.locomotives, std::chrono::milliseconds(50), false));
    }
    state.counters["yardstick_us"] = 300;
}
BENCHMARK(BM_ExecutionStepAdvanceShare)->Unit(benchmark::kMicrosecond);

void BM_ExecutionStepSupervisorShare(benchmark::State& state) {
    Project p = moving_layout(ExecutionMode::Simulation, InteractionMode::Auto);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            supervisor_tick(p.supervisor, p.infra, *p.listener, *p.log, p.trains, true, system_clock()));
    state.counters["yardstick_us"] = 300;
}
BENCHMARK(BM_ExecutionStepSupervisorShare)->Unit(benchmark::kMicrosecond);

// A sensor of a block reserved by the train whose head stands up to 30 mm
// before it on the sensor's track: every event finds the train, corrects it, refreshes its footprint,
// publishes it and looks for blocks it left.
void BM_SensorEventInAuto(benchmark::State& state) {
    Project p = moving_layout(ExecutionMode::Normal, InteractionMode::Auto);
    const Sensor* chosen = nullptr;
    for (const auto& [id, sensor] : p.infra.sensors.sorted()) {
        if (sensor->block_id) {
            chosen = sensor;
            break;
        }
    }
    if (!chosen) {
        state.SkipWithError("no sensor to fire");
        return;
    }
    Train& train = p.trains.begin()->second;
    train.position = chosen->from;
    train.position.abscissa = std::max(0.0, train.position.abscissa - 30.0);
    refresh_train_footprint(train, p.infra, p.locomotives);
    p.infra.blocks.get(*chosen->block_id)->reserved_by = train.id;
    const SensorEvent event{true, SensorEventSource::Hardware, static_cast<std::uint8_t>(chosen->address.bus),
                            chosen->address.first, chosen->address.second};
    const auto& listener = static_cast<const ValueListener&>(*p.listener);
    for (auto _ : state) {
        train.sensor_passages.clear();  // a new passage each time
        handle_sensor_event(p, event);
    }
    state.counters["reports_per_event"] = static_cast<double>(listener.reports) /
                                          static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["yardstick_us"] = 500;
}
BENCHMARK(BM_SensorEventInAuto)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
