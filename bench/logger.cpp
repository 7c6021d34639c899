// Cost of logging one entry, from one thread and from several at once.
#include <benchmark/benchmark.h>

#include "logger/logger.h"

namespace {

void BM_LogInfo(benchmark::State& state) {
    for (auto _ : state) {
        ferrovanta::log_info("log.bench.entry", {{"train", "ICE 3"}, {"block", "12"}}, "ExecutionManager");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogInfo)->Threads(1)->Threads(4)->UseRealTime();

void BM_LogHistorySnapshot(benchmark::State& state) {
    for (int i = 0; i < 1000; ++i) ferrovanta::log_debug("log.bench.fill", {}, "Main");
    for (auto _ : state) benchmark::DoNotOptimize(ferrovanta::log_history_snapshot());
}
BENCHMARK(BM_LogHistorySnapshot);

}  // namespace

BENCHMARK_MAIN();
