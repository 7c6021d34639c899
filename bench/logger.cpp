// Cost of logging one entry, from one thread and from several at once.
#include <benchmark/benchmark.h>

#include "logger/logger.h"

namespace {

// Shared by the threads of one run, as the program's one log is.
ferrovanta::Log& bench_log() {
    static ferrovanta::Log log;
    return log;
}

void BM_LogInfo(benchmark::State& state) {
    ferrovanta::Log& log = bench_log();
    for (auto _ : state) log.info("log.bench.entry", {{"train", "ICE 3"}, {"block", "12"}}, "ExecutionManager");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogInfo)->Threads(1)->Threads(4)->UseRealTime();

void BM_LogHistorySnapshot(benchmark::State& state) {
    ferrovanta::Log log;
    for (int i = 0; i < 1000; ++i) log.debug("log.bench.fill", {}, "Main");
    for (auto _ : state) benchmark::DoNotOptimize(log.history());
}
BENCHMARK(BM_LogHistorySnapshot);

}  // namespace

BENCHMARK_MAIN();
