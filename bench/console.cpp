// The console's listings and queries on the large layout (5,000 pieces, 200
// blocks, 400 sensors, 50 trains, its route table built). Each holds the
// project lock for its whole length and only builds text; the terminal write
// comes after the lock is released, so the time of one command here is its
// time under the lock. Yardsticks: "tracks" <= 20 ms, every other listing
// <= 5 ms, "get block" and "get train" <= 1 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "command_line/console.h"
#include "command_line/interpreter.h"
#include "network/blocks.h"
#include "project/shared_project.h"
#include "supervisor/routes.h"
#include "support/large_layout.h"

namespace ferrovanta {
namespace {

ConsoleState& large_console() {
    static ConsoleState* state = [] {
        bench::LargeLayoutSize size;
        size.blocks_between_turnouts = true;
        Project p = bench::make_large_layout(size);
        NullEventListener quiet;
        recompute_infrastructure(p.infra, quiet, *p.log, [&](Infrastructure& infra) { rebuild_routes(infra, quiet); });
        // A queue as long as the supervisor ever holds one per train.
        for (std::uint32_t i = 0; i < 50; ++i) {
            TravelRequest request;
            request.id = TravelRequestID(i + 1);
            request.locomotive_id = i;
            request.target_block_id = BlockID(i * 3 % 200);
            p.supervisor.request_queue.push_back(request);
        }
        auto* s = new ConsoleState;
        s->project = std::make_shared<SharedProject>(std::move(p));
        return s;
    }();
    return *state;
}

void run_line(benchmark::State& state, const char* line) {
    ConsoleState& console = large_console();
    std::size_t bytes = 0;
    for (auto _ : state) {
        ConsoleOutcome outcome = interpret_console_command(console, line);
        if (outcome.kind != ConsoleOutcome::Kind::Answer) throw std::runtime_error(outcome.text);
        bytes = outcome.text.size();
        benchmark::DoNotOptimize(outcome);
    }
    console.history.clear();
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ConsoleTracks(benchmark::State& state) { run_line(state, "tracks"); }
void BM_ConsoleBlocks(benchmark::State& state) { run_line(state, "blocks"); }
void BM_ConsoleSensors(benchmark::State& state) { run_line(state, "sensors"); }
void BM_ConsoleLocomotives(benchmark::State& state) { run_line(state, "locomotives"); }
void BM_ConsoleQueue(benchmark::State& state) { run_line(state, "queue"); }
void BM_ConsoleRoutes(benchmark::State& state) { run_line(state, "routes"); }
// The last block by name, every name compared once; a train by the DCC
// address of its locomotive (the layout's names have blanks, which console
// names cannot), after every train name has been tried.
void BM_ConsoleGetBlock(benchmark::State& state) { run_line(state, "get block BLOCK 200 reserved"); }
void BM_ConsoleGetTrain(benchmark::State& state) { run_line(state, "get train 52"); }
void BM_ConsoleGetTrainField(benchmark::State& state) { run_line(state, "get train 52 travel"); }

BENCHMARK(BM_ConsoleTracks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleSensors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleLocomotives)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleQueue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleRoutes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleGetBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConsoleGetTrain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConsoleGetTrainField)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
