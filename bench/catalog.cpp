// Building the whole track catalogue (yardstick: 5 ms) and looking pieces up.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "catalog/track_catalog.h"

namespace {

using ferrovanta::TrackCatalog;

void BM_BuildTrackCatalog(benchmark::State& state) {
    for (auto _ : state) {
        TrackCatalog catalog = ferrovanta::build_track_catalog();
        benchmark::DoNotOptimize(catalog);
    }
    state.SetItemsProcessed(state.iterations() * 325);
}
BENCHMARK(BM_BuildTrackCatalog)->Unit(benchmark::kMillisecond);

// What a project load or undo step pays: attaching the shared catalogue.
void BM_ReloadTrackCatalog(benchmark::State& state) {
    // One catalogue serves the whole run: the first pass reloads an empty one, and each later pass
    // reloads one that was already loaded.
    TrackCatalog catalog;
    for (auto _ : state) {
        ferrovanta::reload_track_catalog(catalog);
        benchmark::DoNotOptimize(catalog);
    }
}
BENCHMARK(BM_ReloadTrackCatalog);

void BM_DefinitionById(benchmark::State& state) {
    const TrackCatalog& catalog = ferrovanta::builtin_track_catalog();
    // The ids are fetched before the loop, so the timing covers the lookups and not the making of
    // the list.
    std::vector<std::uint64_t> ids = catalog.definition_ids();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(catalog.definition(ids[i]));
        // Wraps by comparison, which spares a division in so short a loop: with three ids the
        // index runs 0, 1, 2, 0. The list must hold at least one id, since ids[i] is read before
        // this test.
        if (++i == ids.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DefinitionById);

void BM_DefinitionByVendorAndReference(benchmark::State& state) {
    const TrackCatalog& catalog = ferrovanta::builtin_track_catalog();
    // The same key is looked up in each pass, so the figure is the cost of finding this one piece,
    // not an average over the catalogue.
    for (auto _ : state) benchmark::DoNotOptimize(catalog.find_definition(ferrovanta::Vendor::Peco, "SL-E391F"));
}
BENCHMARK(BM_DefinitionByVendorAndReference);

}  // namespace

BENCHMARK_MAIN();
