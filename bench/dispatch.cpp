// The dispatcher's own cost per call: name lookup, parsing the arguments,
// reading them and replying (yardstick: 50 µs a call); and get_all_tracks on
// the large layout through the dispatcher, lock and copy included
// (yardstick: 30 ms).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "commands/dispatcher.h"
#include "infra/port_reference.h"
#include "shell/fake_shell.h"
#include "shell/task_runtime.h"
#include "support/large_layout.h"
#include "support/page_commands.h"

namespace ferrovanta {
namespace {

void BM_DispatchSyncCommand(benchmark::State& state) {
    FakeShell shell;
    TaskRuntime runtime(1, 1);
    CommandDispatcher dispatcher(shell, runtime);
    // The four arguments cover an integer, an object, a floating-point number and an optional
    // string. Each failed read returns at once, so a successful reply means that all four were
    // parsed.
    dispatcher.add_extra("bench:move", CommandRuns::Main, [](CommandContext& ctx) -> Result<std::string> {
        auto id = ctx.arg<std::uint32_t>("id");
        if (!id) return Err(id.error());
        auto from = ctx.arg<PortReference>("from");
        if (!from) return Err(from.error());
        auto rotation = ctx.arg<double>("rotation");
        if (!rotation) return Err(rotation.error());
        auto name = ctx.optional_arg<std::string>("name");
        if (!name) return Err(name.error());
        return std::string("null");
    });
    const std::string args = R"({"id":1234,"from":{"track":17,"port":4021},"rotation":22.5,"name":"Siding 3"})";
    std::size_t replies = 0;
    for (auto _ : state) {
        bool handled = dispatcher.invoke("bench:move", args, [&](bool ok, std::string value) {
            // Adds 1 for a success and 0 for a failure.
            replies += ok;
            benchmark::DoNotOptimize(value);
        });
        benchmark::DoNotOptimize(handled);
    }
    // One comparison after the loop covers failed calls and calls that had not replied by then,
    // and keeps error handling out of the timed part. The count must match exactly: 999 successes
    // in 1,000 iterations mark the run as failed.
    if (replies != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a call failed");
}
BENCHMARK(BM_DispatchSyncCommand)->Unit(benchmark::kMicrosecond);

void BM_DispatchUnknownName(benchmark::State& state) {
    FakeShell shell;
    TaskRuntime runtime(1, 1);
    CommandDispatcher dispatcher(shell, runtime);
    for (auto _ : state) {
        // The callback does nothing and the returned value only goes to DoNotOptimize, so little
        // besides the dispatcher's handling of the name is timed.
        benchmark::DoNotOptimize(dispatcher.invoke("get_nothing", "{}", [](bool, std::string) {}));
    }
}
BENCHMARK(BM_DispatchUnknownName)->Unit(benchmark::kMicrosecond);

// A real command of the table: state lookup, one argument, the project lock.
void BM_DispatchGetLocomotive(benchmark::State& state) {
    // The layout and the dispatcher around it are built before the iterations start, so their cost
    // stays out of the figure.
    bench::PageCommands page(bench::make_large_layout());
    (void)bench::invoke_every_iteration(state, page.dispatcher, "get_locomotive", R"({"id":17})");
}
BENCHMARK(BM_DispatchGetLocomotive)->Unit(benchmark::kMicrosecond);

void BM_GetAllTracksLargeLayoutThroughDispatcher(benchmark::State& state) {
    bench::PageCommands page(bench::make_large_layout());
    std::size_t bytes = 0;
    for (auto _ : state) {
        page.dispatcher.invoke("get_all_tracks", "{}", [&](bool ok, std::string value) {
            // On failure the value holds the error text, which becomes the message shown for the
            // benchmark.
            if (!ok) state.SkipWithError(value.c_str());
            bytes = value.size();
            benchmark::DoNotOptimize(value);
        });
    }
    // The size is that of the last reply, not a sum over the iterations, so it can be read
    // directly against the time per call.
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetAllTracksLargeLayoutThroughDispatcher)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
