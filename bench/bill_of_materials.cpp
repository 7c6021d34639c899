// The bill of materials on the large layout with 200 flexible pieces added
// (yardstick: 200 ms), and one flexible line of exactly the cut limit whose
// first fit is above the lower bound, so the packing search runs until its
// budget is spent (yardstick: 200 ms): long tracks of whole bars and a rest,
// and short tracks only.
#include <benchmark/benchmark.h>

#include <string>

#include "bom/bill_of_materials.h"
#include "catalog/track_catalog.h"
#include "json/writer.h"
#include "support/large_layout.h"

namespace ferrovanta {
namespace {

const TrackDefinition& flexible_definition() { return *builtin_track_catalog().find_definition(Vendor::Fleischmann, "22200"); }

double bar_length() { return builtin_track_catalog().path(flexible_definition().paths.front())->length; }

void add_flexible(Project& project, double length_mm) {
    TrackInstance t;
    t.vendor = Vendor::Fleischmann;
    t.reference = "22200";
    t.definition = flexible_definition().id;
    t.flexible_data = FlexibleData{{}, length_mm};
    (void)project.infra.tracks.add_entity(std::move(t));
}

void BM_GetBillOfMaterialsLargeLayout(benchmark::State& state) {
    Project project = bench::make_large_layout();
    const double bar = bar_length();
    // Lengths from a fifth of a bar to four bars, spread evenly.
    for (int i = 0; i < 200; ++i) add_flexible(project, bar * (0.2 + 3.8 * ((i * 37) % 200) / 200.0));
    for (auto _ : state) {
        std::string reply;
        JsonWriter w(reply);
        write_bill_of_materials_json(w, get_bill_of_materials(project));
        benchmark::DoNotOptimize(reply);
    }
    state.counters["tracks"] = static_cast<double>(project.infra.tracks.size());
}
BENCHMARK(BM_GetBillOfMaterialsLargeLayout)->Unit(benchmark::kMillisecond);

void BM_OneLineAtTheCutLimit(benchmark::State& state) {
    // 200 tracks of 49 whole bars and a rest: 10,000 parts. The rests repeat
    // 0.5, 0.4, 0.3, 0.3, 0.3, 0.2 bar, which first fit packs into half as
    // many bars again as the bound.
    Project project = create_default_project();
    reload_track_catalog(project);
    const double bar = bar_length();
    const double rests[] = {0.5, 0.4, 0.3, 0.3, 0.3, 0.2};
    for (int i = 0; i < 200; ++i) add_flexible(project, bar * (49.0 + rests[i % 6]));
    std::size_t bars = 0;
    for (auto _ : state) {
        auto lines = build_bill_of_materials(project.infra);
        bars = lines.front().cutting_plan ? lines.front().cutting_plan->size() : 0;
        benchmark::DoNotOptimize(lines);
    }
    state.counters["bars"] = static_cast<double>(bars);
}
BENCHMARK(BM_OneLineAtTheCutLimit)->Unit(benchmark::kMillisecond);

void BM_OneLineAtTheCutLimitOfShortParts(benchmark::State& state) {
    // 10,000 tracks of those rests alone: thousands of bars keep room for
    // more, so every call of the search has many bars to try.
    Project project = create_default_project();
    reload_track_catalog(project);
    const double bar = bar_length();
    const double rests[] = {0.5, 0.4, 0.3, 0.3, 0.3, 0.2};
    for (std::uint32_t i = 0; i < kMaxCutsPerLine; ++i) add_flexible(project, bar * rests[i % 6]);
    std::size_t bars = 0;
    for (auto _ : state) {
        auto lines = build_bill_of_materials(project.infra);
        bars = lines.front().cutting_plan ? lines.front().cutting_plan->size() : 0;
        benchmark::DoNotOptimize(lines);
    }
    state.counters["bars"] = static_cast<double>(bars);
}
BENCHMARK(BM_OneLineAtTheCutLimitOfShortParts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
