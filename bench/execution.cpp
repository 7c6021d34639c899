// The execution engine on the large layout with its 50 trains moving, the
// page listening as in the headless host (the shell's own listener writing
// the event texts, its main loop handing them to the event hub).
// Yardsticks: one whole step 1 ms (2% of the 50 ms period), of which advancing
// every train 0.3 ms and the supervisor's tick 0.3 ms; one sensor event in
// Auto mode that corrects a train 0.5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "event_listener/event_listener.h"
#include "execution/execution.h"
#include "project/project.h"
#include "rolling/footprint.h"
#include "rolling/trajectory.h"
#include "supervisor/supervisor_tick.h"
#include "support/page_host.h"
#include "support/trains_layout.h"

namespace ferrovanta {
namespace {

using Clock = std::chrono::steady_clock;

Project moving_layout(ExecutionMode mode, InteractionMode interaction, std::shared_ptr<EventListener> listener) {
    Project p = bench::trains_layout({.block_point_modes = true, .running_speed_mms = 150.0});
    p.mode = mode;
    p.interaction_mode = interaction;
    p.listener = std::move(listener);
    return p;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One layout stepped every 50 ms of its own clock.
struct SteppedLayout {
    Project project;
    ExecutionLoopState loop;
    Instant now = Clock::now();

    explicit SteppedLayout(std::shared_ptr<EventListener> listener)
        : project(moving_layout(ExecutionMode::Simulation, InteractionMode::Auto, std::move(listener))) {
        project.last_step_time = now;
        step();  // the first sends every train whole
    }
    double step() {
        now += std::chrono::milliseconds(50);
        const auto start = Clock::now();
        execution_tick(loop, project, now);
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
};

// Simulation with Auto: every train moves, the sensors are simulated from
// them, the blocks follow them and the moved ones go to the page. Each
// repetition steps the layout the page listens to, then the same layout
// without a listener: the medians of both and of their per-repetition
// ratio are the figures (what telling the page costs, in the same run).
void BM_ExecutionStep(benchmark::State& state) {
    bench::PageHost page;
    SteppedLayout heard(make_shell_event_listener(page.shell));
    SteppedLayout unheard(null_event_listener());
    const int repetitions = std::getenv("FERROVANTA_BENCH_SMOKE") ? 3 : 400;
    std::vector<double> heard_us, unheard_us, ratio;
    const std::uint64_t first_event = page.hub.next_id();
    for (auto _ : state) {
        for (int i = 0; i < repetitions; ++i) {
            const double h = heard.step();
            const double u = unheard.step();
            heard_us.push_back(h);
            unheard_us.push_back(u);
            ratio.push_back(h / u);
        }
    }
    // Sent from the step's thread; the main loop hands them to the hub soon after.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double events = static_cast<double>(page.hub.next_id() - first_event) / static_cast<double>(heard_us.size());
    state.counters["trains_still_running"] = static_cast<double>(bench::running_trains(heard.project));
    state.counters["events_per_step"] = events;
    state.counters["step_us"] = median(heard_us);
    state.counters["step_without_page_us"] = median(unheard_us);
    state.counters["page_ratio"] = median(ratio);
    state.counters["yardstick_us"] = 1000;
    std::printf("\nmedians of %zu paired steps, 50 trains moving, %zu still running at the end:\n", heard_us.size(),
                bench::running_trains(heard.project));
    std::printf("  step with the page listening        %7.1f us; target <= 1000\n", median(heard_us));
    std::printf("  step without a listener             %7.1f us\n", median(unheard_us));
    std::printf("  with / without                      %7.2f  (%.1f events a step reach the hub)\n\n", median(ratio),
                events);
}
BENCHMARK(BM_ExecutionStep)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The step's share for the trains alone, as the step calls it.
void BM_ExecutionStepAdvanceShare(benchmark::State& state) {
    Project p = moving_layout(ExecutionMode::Simulation, InteractionMode::Auto, null_event_listener());
    for (auto _ : state) {
        for (auto& [id, train] : p.trains)
            benchmark::DoNotOptimize(advance_train(train, p.infra, p.locomotives, std::chrono::milliseconds(50), false));
    }
    state.counters["yardstick_us"] = 300;
}
BENCHMARK(BM_ExecutionStepAdvanceShare)->Unit(benchmark::kMicrosecond);

void BM_ExecutionStepSupervisorShare(benchmark::State& state) {
    bench::PageHost page;
    Project p = moving_layout(ExecutionMode::Simulation, InteractionMode::Auto, make_shell_event_listener(page.shell));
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
    bench::PageHost page;
    Project p = moving_layout(ExecutionMode::Normal, InteractionMode::Auto, make_shell_event_listener(page.shell));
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
    const std::uint64_t first_event = page.hub.next_id();
    for (auto _ : state) {
        train.sensor_passages.clear();  // a new passage each time
        handle_sensor_event(p, event);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state.counters["events_per_event"] = static_cast<double>(page.hub.next_id() - first_event) /
                                         static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["yardstick_us"] = 500;
}
BENCHMARK(BM_SensorEventInAuto)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
