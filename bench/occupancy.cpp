// Sensors and block occupancy on the large layout (400 sensors, 200 blocks,
// 50 trains). Yardsticks: apply_sensor_event 100 us (a point-mode sensor of a
// block reserved by a moving train, so the direction is worked out); a
// zone-mode change 50 us; update_train_block_occupancy for 50 trains,
// their blocks looked up in the track -> block table, 50 us; the detection of
// 400 sensors against 50 trains 150 us (its share of the 1 ms execution
// step); simulate_sensors_from_trains after a load 50 ms.
#include <benchmark/benchmark.h>

#include <set>
#include <stdexcept>

#include "network/blocks.h"
#include "network/occupancy.h"
#include "network/simulated_sensors.h"
#include "network/tracks.h"
#include "project/project.h"
#include "rolling/footprint.h"
#include "support/large_layout.h"

namespace ferrovanta {
namespace {

Project occupancy_layout() {
    bench::LargeLayoutSize size;
    size.blocks_between_turnouts = true;
    Project p = bench::make_large_layout(size);
    NullEventListener quiet;
    recompute_infrastructure(p.infra, quiet, *p.log, {});
    for (auto& [id, train] : p.trains) {
        train.speed = 150.0;
        train.target_speed = 150.0;
        train.status = TrainStatus::running();
        refresh_train_footprint(train, p.infra, p.locomotives);
    }
    return p;
}

std::set<BlockID> blocks_under_trains(const Project& p) {
    std::set<BlockID> blocks;
    for (const auto& [id, train] : p.trains) {
        if (train.status.kind == TrainStatus::Kind::OffNetwork) continue;
        for (const TrackSpan& span : train.footprint)
            if (auto block = block_of_track(p.infra, span.track_id)) blocks.insert(*block);
    }
    return blocks;
}

// A point-mode block under a train, reserved by it, and its start sensor.
struct Reserved {
    BlockID block;
    SensorID sensor;
};
Reserved reserve_under_a_train(Project& p) {
    for (const auto& [id, train] : p.trains) {
        auto block = block_of_track(p.infra, train.position.track_id);
        if (!block) continue;
        const BlockPointMode& mode = p.infra.derived.block_point_modes.at(*block);
        if (!mode.enabled) continue;
        p.infra.blocks.get(*block)->reserved_by = id;
        return {*block, *mode.start_sensor};
    }
    throw std::runtime_error("no train stands in a point-mode block");
}

void BM_ApplySensorEvent(benchmark::State& state) {
    Project p = occupancy_layout();
    const Reserved r = reserve_under_a_train(p);
    const SensorAddress a = p.infra.sensors.get(r.sensor)->address;
    NullEventListener quiet;
    bool level = false;
    for (auto _ : state) {
        level = !level;
        apply_sensor_event(p.infra, p.trains, quiet, *p.log,
                           SensorEvent{level, SensorEventSource::Hardware, static_cast<std::uint8_t>(a.bus), a.first,
                                       a.second});
    }
    if (!p.infra.blocks.get(r.block)->reserved_by) state.SkipWithError("the reservation went");
    state.counters["yardstick_us"] = 100;
}
BENCHMARK(BM_ApplySensorEvent)->Unit(benchmark::kMicrosecond);

void BM_ZoneModeChange(benchmark::State& state) {
    Project p = occupancy_layout();
    // The first block works in zone mode, as one with a third sensor would.
    const BlockID block = p.infra.blocks.sorted_ids().front();
    p.infra.derived.block_point_modes[block] = BlockPointMode{};
    SensorID sensor;
    for (const auto& [id, s] : p.infra.sensors.sorted()) {
        if (s->block_id != block) continue;
        sensor = id;
        p.infra.derived.sensor_block_sides.erase(id);
    }
    NullEventListener quiet;
    bool level = false;
    for (auto _ : state) {
        level = !level;
        set_sensor_state(p.infra, quiet, *p.log, sensor, level, false, 0.0);
    }
    state.counters["yardstick_us"] = 50;
}
BENCHMARK(BM_ZoneModeChange)->Unit(benchmark::kMicrosecond);

// Every other step the trains leave all their blocks and enter them again:
// each block under a train changes and is logged.
void BM_UpdateTrainBlockOccupancy50Trains(benchmark::State& state) {
    Project p = occupancy_layout();
    NullEventListener quiet;
    bool on = false;
    std::size_t blocks = 0;
    for (auto _ : state) {
        on = !on;
        std::set<BlockID> under = on ? blocks_under_trains(p) : std::set<BlockID>{};
        blocks = std::max(blocks, under.size());
        update_train_block_occupancy(p.infra, quiet, *p.log, std::move(under));
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["yardstick_us"] = 50;
}
BENCHMARK(BM_UpdateTrainBlockOccupancy50Trains)->Unit(benchmark::kMicrosecond);

// The same step without a change: the set is built and compared.
void BM_UpdateTrainBlockOccupancyUnchanged(benchmark::State& state) {
    Project p = occupancy_layout();
    NullEventListener quiet;
    for (auto _ : state) update_train_block_occupancy(p.infra, quiet, *p.log, blocks_under_trains(p));
    state.counters["yardstick_us"] = 50;
}
BENCHMARK(BM_UpdateTrainBlockOccupancyUnchanged)->Unit(benchmark::kMicrosecond);

void BM_DetectSensorsAgainstTrains(benchmark::State& state) {
    Project p = occupancy_layout();
    std::vector<std::vector<TrackSpan>> spans;
    for (const auto& [id, train] : p.trains) spans.push_back(train_detection_spans(train, p.locomotives));
    std::size_t covered = 0;
    for (auto _ : state) {
        TrainDetection trains;
        for (const auto& s : spans) trains.add(s);
        covered = 0;
        for (const auto& [sensor, hit] : detect_sensors(p.infra, trains)) covered += hit;
    }
    state.counters["sensors"] = static_cast<double>(p.infra.sensors.size());
    state.counters["covered"] = static_cast<double>(covered);
    state.counters["yardstick_us"] = 150;
}
BENCHMARK(BM_DetectSensorsAgainstTrains)->Unit(benchmark::kMicrosecond);

void BM_SimulateSensorsAfterLoad(benchmark::State& state) {
    Project p = occupancy_layout();
    p.mode = ExecutionMode::Simulation;
    for (auto _ : state) {
        // A loaded project's footprints are empty until this pass fills them.
        state.PauseTiming();
        for (auto& [id, train] : p.trains) train.footprint.clear();
        state.ResumeTiming();
        simulate_sensors_from_trains(p);
    }
    state.counters["yardstick_ms"] = 50;
}
BENCHMARK(BM_SimulateSensorsAfterLoad)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
