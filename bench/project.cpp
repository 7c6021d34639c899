// The large layout (5,000 pieces, 200 blocks, 400 sensors, 50 trains, a
// 300 x 200 terrain) saved, snapshotted, read back from the snapshot and
// loaded from its file. Yardsticks on one core: snapshot <= 15 ms, snapshot
// read <= 30 ms, load of the pretty file <= 150 ms.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "project/project_file.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "services/shell_host.h"
#include "shell/fake_shell.h"
#include "support/large_layout.h"

namespace {

using namespace ferrovanta;

const Project& layout() {
    static const Project p = bench::make_large_layout();
    return p;
}

std::string pretty_file_text() {
    std::string out;
    out.reserve(128);
    (void)write_project_json_pretty(layout(), out);
    return out;
}

void BM_ProjectSavePretty(benchmark::State& state) {
    for (auto _ : state) {
        std::string out;
        out.reserve(128);
        (void)write_project_json_pretty(layout(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pretty_file_text().size()));
}
BENCHMARK(BM_ProjectSavePretty)->Unit(benchmark::kMillisecond);

void BM_ProjectSnapshot(benchmark::State& state) {
    for (auto _ : state) {
        std::string out;
        out.reserve(128);
        (void)write_project_json_compact(layout(), out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ProjectSnapshot)->Unit(benchmark::kMillisecond);

void BM_ProjectSnapshotRead(benchmark::State& state) {
    std::string snapshot;
    (void)write_project_json_compact(layout(), snapshot);
    for (auto _ : state) {
        auto p = read_project_str(snapshot);
        if (!p) state.SkipWithError(p.error().c_str());
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_ProjectSnapshotRead)->Unit(benchmark::kMillisecond);

// The whole load: file, parse, records, catalogue, post-read steps, swap.
void BM_ProjectLoadPrettyFile(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("fv-bench-" + fmt::format("{}", ::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "large.fvx").string();
    std::ofstream(path, std::ios::binary) << pretty_file_text();
    FakeShell shell;
    Services services(nullptr, std::make_shared<ShellHost>(shell));
    SharedProject shared;
    for (auto _ : state) {
        auto r = load_project_file(services, shared, path, RememberPath::No);
        if (!r) state.SkipWithError(r.error().c_str());
        state.PauseTiming();
        shell.clear_events();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ProjectLoadPrettyFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
