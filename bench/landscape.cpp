// The landscape's edits as their commands do them, undo snapshot and built
// events included. Yardsticks: a 100 x 100 patch on the largest terrain
// (1,000 x 1,000 points) 100 ms, from the arguments' text to the built event;
// a baseboard change that re-grids that terrain 50 ms; a scenery object
// created on the large layout 60 ms; 500 objects moved 50 ms plus the
// snapshot (measured apart on the same project).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "baseboard/baseboard_edit.h"
#include "commands/command_args.h"
#include "project/history.h"
#include "scenery/scenery_edit.h"
#include "support/large_layout.h"
#include "terrain/terrain_edit.h"

namespace ferrovanta {
namespace {

constexpr std::uint32_t kSide = 1000;
constexpr double kCell = 2.0;

Baseboard square(double from, double to) {
    Baseboard b;
    b.outline = {Point{from, from}, Point{to, from}, Point{to, to}, Point{from, to}};
    return b;
}

// A project holding only the largest terrain, hilly, over a baseboard that fits it.
Project largest_terrain() {
    Project p = create_default_project();
    Terrain t = new_terrain(0.0, 0.0, kCell, kSide, kSide).value();
    std::uint32_t x = 12345;
    for (auto& h : t.heights) {
        x = x * 1664525u + 1013904223u;
        h = static_cast<std::int16_t>((x >> 16) % 2000);
    }
    p.scenery.terrain = std::move(t);
    p.baseboard = validate_baseboard(square(0.0, kCell * (kSide - 1)), std::nullopt).value().baseboard;
    return p;
}

std::string patch_arguments() {
    std::vector<std::int16_t> heights(100 * 100);
    for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = static_cast<std::int16_t>(i % 500);
    return R"({"col":450,"row":450,"cols":100,"rows":100,"heights":")" + encode_heights(heights) + R"("})";
}

void BM_ApplyTerrainPatchCommand(benchmark::State& state) {
    Project p = largest_terrain();
    const std::string text = patch_arguments();
    for (auto _ : state) {
        auto value = parse_json(text);
        const CommandArgs args("apply_terrain_patch", *value);
        auto patch = read_args<TerrainPatchArgs>(args);
        if (!sculpt_terrain(p, *patch)) state.SkipWithError("the patch was refused");
        p.undo_stack.clear();
    }
    state.counters["points"] = static_cast<double>(kSide) * kSide;
    state.counters["yardstick_ms"] = 100;
}
BENCHMARK(BM_ApplyTerrainPatchCommand)->Unit(benchmark::kMillisecond);

// Each call moves the outline by one cell, so the whole grid is cut and
// extended again.
void BM_SetBaseboardRegridsLargestTerrain(benchmark::State& state) {
    Project p = largest_terrain();
    const std::optional<Baseboard> at_origin = square(0.0, kCell * (kSide - 1));
    const std::optional<Baseboard> one_cell_on = square(kCell, kCell * kSide);
    bool shifted = false;
    for (auto _ : state) {
        shifted = !shifted;
        if (!set_baseboard(p, shifted ? one_cell_on : at_origin)) state.SkipWithError("the baseboard was refused");
        p.undo_stack.clear();
    }
    state.counters["points"] = static_cast<double>(p.scenery.terrain->heights.size());
    state.counters["yardstick_ms"] = 50;
}
BENCHMARK(BM_SetBaseboardRegridsLargestTerrain)->Unit(benchmark::kMillisecond);

NewSceneryObject house(double x, double y) {
    NewSceneryObject o;
    o.kind.value = SceneryHouse{80.0, 60.0, 3, 30.0, RoofShape::Gable, 30.0, "#ffffff", "#aa0000"};
    o.position = Point{x, y};
    o.rotation = 33.3;
    o.altitude = 12.0;
    return o;
}

void BM_CreateSceneryObjectOnLargeLayout(benchmark::State& state) {
    Project p = bench::make_large_layout();
    const NewSceneryObject request = house(1234.56, -789.01);
    for (auto _ : state) {
        auto id = add_scenery(p, request);
        if (!id) state.SkipWithError("the object was refused");
        // Back to the same project for the next round: the snapshot stays the same size.
        else (void)p.scenery.objects.remove_entity(*id);
        p.undo_stack.clear();
    }
    state.counters["yardstick_ms"] = 60;
}
BENCHMARK(BM_CreateSceneryObjectOnLargeLayout)->Unit(benchmark::kMillisecond);

// The large layout with 500 houses on it, and a move of every one of them.
struct ManyObjects {
    ManyObjects() : project(bench::make_large_layout()) {
        // The houses go onto an empty project, whose undo snapshots cost next
        // to nothing, and then over to the large one, which has no objects of
        // its own: the same project as 500 adds on it, set up in a fraction of
        // the time.
        Project empty = create_default_project();
        for (std::uint32_t i = 0; i < 500; ++i) {
            const auto id = add_scenery(empty, house(100.0 * (i % 25), 100.0 * (i / 25))).value();
            moves.push_back(SceneryMove{id, Point{100.0 * (i % 25) + 12.34, 100.0 * (i / 25) - 5.67}, 45.0 + i});
        }
        project.scenery.objects = std::move(empty.scenery.objects);
        project.undo_stack.clear();
    }
    Project project;
    std::vector<SceneryMove> moves;
};

void BM_MoveFiveHundredSceneryObjects(benchmark::State& state) {
    ManyObjects m;
    for (auto _ : state) {
        if (!move_scenery_objects(m.project, m.moves)) state.SkipWithError("the move was refused");
        m.project.undo_stack.clear();
    }
    state.counters["objects"] = static_cast<double>(m.moves.size());
    state.counters["yardstick_ms_plus_snapshot"] = 50;
}
BENCHMARK(BM_MoveFiveHundredSceneryObjects)->Unit(benchmark::kMillisecond);

// The snapshot the move takes, alone.
void BM_SnapshotOfFiveHundredObjectsLayout(benchmark::State& state) {
    ManyObjects m;
    for (auto _ : state) {
        push_undo_snapshot(m.project, "history.move_scenery");
        m.project.undo_stack.clear();
    }
}
BENCHMARK(BM_SnapshotOfFiveHundredObjectsLayout)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
