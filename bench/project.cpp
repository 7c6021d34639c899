// The large layout (5,000 pieces, 200 blocks, 400 sensors, 50 trains, a
// 300 x 200 terrain) saved, snapshotted, read back from the snapshot and
// loaded from its file. Yardsticks on one core: snapshot <= 15 ms, snapshot
// read <= 30 ms, load of the pretty file <= 150 ms. Beside them, on the same
// texts: simdjson's DOM parse (its parser reused, as ours is) and
// nlohmann-json's parse and dump; the ratios are printed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "json/padded_text.h"
#include "json/reader.h"

#include "project/project_file.h"
#include "project/shared_project.h"
#include "project/snapshot_text.h"
#include "services/services.h"
#include "services/shell_host.h"
#include "shell/fake_shell.h"
#include "support/large_layout.h"
#include "support/ratios.h"

namespace {

using namespace ferrovanta;

// Both texts below are written from this one project, so the savers, the parsers and the loader
// all work on the same data.
const Project& layout() {
    static const Project p = bench::make_large_layout();
    return p;
}

// Written once and returned by reference, so repeated calls give the same string and a pointer and
// a size taken from two calls belong together.
const std::string& pretty_file_text() {
    static const std::string text = [] {
        std::string out;
        (void)write_project_json_pretty(layout(), out);
        return out;
    }();
    return text;
}

const std::string& compact_text() {
    static const std::string text = [] {
        std::string out;
        (void)write_project_json_compact(layout(), out);
        return out;
    }();
    return text;
}

void BM_ProjectSavePretty(benchmark::State& state) {
    for (auto _ : state) {
        std::string out;
        // A fresh string with little room, so each iteration pays for getting the full-size buffer
        // as well as for the writing.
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

// The same into a buffer kept between snapshots.
void BM_ProjectSnapshotReusedBuffer(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        // clear() empties the text but in practice keeps the capacity, so only the first iteration
        // pays for growing the buffer.
        out.clear();
        (void)write_project_json_compact(layout(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(compact_text().size()));
}
BENCHMARK(BM_ProjectSnapshotReusedBuffer)->Unit(benchmark::kMillisecond);

// The snapshot text parsed into a value (what project files and command
// arguments go through).
void BM_ParseValueCompact(benchmark::State& state) {
    const std::string& text = compact_text();
    for (auto _ : state) {
        // Takes the plain string, not the padded copy that BM_ProjectSnapshotRead prepares. The
        // value is destroyed within the iteration, so its teardown is timed too.
        auto v = parse_json(text);
        if (!v) state.SkipWithError(v.error().c_str());
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseValueCompact)->Unit(benchmark::kMillisecond);

void simdjson_parse(benchmark::State& state, const std::string& text) {
    simdjson::dom::parser parser;
    for (auto _ : state) {
        // The last argument lets simdjson copy the text into a padded buffer of its own, since a
        // plain string promises no room after its end. Any such copy is part of the measured time.
        auto doc = parser.parse(text.data(), text.size(), true);
        if (doc.error()) state.SkipWithError("simdjson refused the text");
        benchmark::DoNotOptimize(doc.value_unsafe());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
void BM_SimdjsonDomCompact(benchmark::State& state) { simdjson_parse(state, compact_text()); }
BENCHMARK(BM_SimdjsonDomCompact)->Unit(benchmark::kMillisecond);
void BM_SimdjsonDomPretty(benchmark::State& state) { simdjson_parse(state, pretty_file_text()); }
BENCHMARK(BM_SimdjsonDomPretty)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseCompact(benchmark::State& state) {
    const std::string& text = compact_text();
    for (auto _ : state) {
        // nlohmann's parse throws on bad text, so there is no error to test for. As with
        // parse_json above, freeing the tree is part of the iteration.
        auto tree = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParseCompact)->Unit(benchmark::kMillisecond);

void BM_NlohmannDumpCompact(benchmark::State& state) {
    // Parsed before the loop, so only the dump is timed.
    const nlohmann::json tree = nlohmann::json::parse(compact_text());
    for (auto _ : state) {
        // dump() without an indent writes compact text into a new string each time, which makes
        // BM_ProjectSnapshot, with its fresh buffer, the nearest counterpart.
        std::string out = tree.dump();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(compact_text().size()));
}
BENCHMARK(BM_NlohmannDumpCompact)->Unit(benchmark::kMillisecond);

// As an undo step reads it: the history keeps its texts with the fast
// reader's room after the end.
void BM_ProjectSnapshotRead(benchmark::State& state) {
    // The padded copy is made once, outside the loop, so the figure holds the reading alone.
    const std::string snapshot = padded_json_text(compact_text());
    for (auto _ : state) {
        auto p = read_project_snapshot(snapshot);
        if (!p) state.SkipWithError(p.error().c_str());
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_ProjectSnapshotRead)->Unit(benchmark::kMillisecond);

// The whole load: file, parse, records, catalogue, post-read steps, swap.
void BM_ProjectLoadPrettyFile(benchmark::State& state) {
    // The process id in the name keeps two runs at the same time from writing to, or removing,
    // each other's file.
    const auto dir = std::filesystem::temp_directory_path() / ("fv-bench-" + fmt::format("{}", ::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "large.fvx").string();
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // first load opens the file.
    std::ofstream(path, std::ios::binary) << pretty_file_text();
    // Declared before services, so it is destroyed after the host that was built on it.
    FakeShell shell;
    Services services(nullptr, std::make_shared<ShellHost>(shell));
    SharedProject shared;
    for (auto _ : state) {
        // Each load goes into the same SharedProject, so from the second iteration on it replaces
        // a large project already loaded.
        auto r = load_project_file(services, shared, path, RememberPath::No);
        if (!r) state.SkipWithError(r.error().c_str());
        state.PauseTiming();
        // Events would otherwise pile up in the fake shell over the iterations. The clearing is
        // kept out of the timing.
        shell.clear_events();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ProjectLoadPrettyFile)->Unit(benchmark::kMillisecond);

// Runs f once and returns the wall time in fractional milliseconds: 1,500,000 ns gives 1.5. The
// steady clock cannot be set back in between.
template <typename F>
double time_ms(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. {3, 1, 2} gives 2, {4, 1, 3, 2} gives
// (2 + 3) / 2 = 2.5, and an empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The three ratios with numerator and denominator interleaved: each
// repetition times one of each, one right after the other, so both see the
// same machine; the medians of the per-repetition ratios are the figures.
void BM_PairedRatios(benchmark::State& state) {
    const std::string& compact = compact_text();
    const nlohmann::json tree = nlohmann::json::parse(compact);
    simdjson::dom::parser simd;
    const auto dir = std::filesystem::temp_directory_path() / ("fv-bench-paired-" + fmt::format("{}", ::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "large.fvx").string();
    std::ofstream(path, std::ios::binary) << pretty_file_text();
    FakeShell shell;
    Services services(nullptr, std::make_shared<ShellHost>(shell));
    SharedProject shared;
    // Only the presence of the variable counts, not its value.
    const int repetitions = std::getenv("FERROVANTA_BENCH_SMOKE") ? 1 : 15;
    std::vector<double> parse, write, write_reused, load;
    // Index 0 is the parse, 1 the compact write, 2 the load. The reused-buffer write has no slot,
    // so its printed line carries the ratio alone.
    double last_ours[3] = {}, last_theirs[3] = {};
    std::string reused;  // as the history writes its snapshots
    for (auto _ : state) {
        for (int i = 0; i < repetitions; ++i) {
            // The temporary tree dies inside the lambda, so its teardown is timed, just as that of
            // our value is in the next line.
            const double np = time_ms([&] { benchmark::DoNotOptimize(nlohmann::json::parse(compact)); });
            const double op = time_ms([&] { benchmark::DoNotOptimize(parse_json(compact)); });
            const double nd = time_ms([&] { benchmark::DoNotOptimize(tree.dump()); });
            const double ow = time_ms([&] {
                std::string out;
                out.reserve(128);
                (void)write_project_json_compact(layout(), out);
                benchmark::DoNotOptimize(out);
            });
            // A second dump, so that the reused-buffer write also has a partner timed right before
            // it.
            const double nd2 = time_ms([&] { benchmark::DoNotOptimize(tree.dump()); });
            const double ow2 = time_ms([&] {
                // The first repetition still grows the buffer. Among 15 the median hides that; in
                // a run of one repetition it is the figure.
                reused.clear();
                (void)write_project_json_compact(layout(), reused);
                benchmark::DoNotOptimize(reused);
            });
            // simdjson parses the text from memory, while the load after it reads the file and
            // builds a whole project, so their ratio includes more than parsing.
            const double sp = time_ms([&] {
                auto doc = simd.parse(pretty_file_text().data(), pretty_file_text().size(), true);
                benchmark::DoNotOptimize(doc.value_unsafe());
            });
            const double ol = time_ms([&] { (void)load_project_file(services, shared, path, RememberPath::No); });
            shell.clear_events();
            // The first three ratios are theirs over ours, so higher is better: 40 ms against 16
            // ms gives 2.5, which meets >= 2. The load is ours over theirs, so lower is better: 90
            // ms against 36 ms gives 2.5, which meets <= 3.
            parse.push_back(np / op);
            write.push_back(nd / ow);
            write_reused.push_back(nd2 / ow2);
            load.push_back(ol / sp);
            last_ours[0] = op, last_ours[1] = ow, last_ours[2] = ol;
            last_theirs[0] = np, last_theirs[1] = nd, last_theirs[2] = sp;
        }
    }
    std::filesystem::remove_all(dir);
    state.counters["parse_vs_nlohmann"] = median(parse);
    state.counters["write_vs_nlohmann"] = median(write);
    state.counters["write_reused_vs_nlohmann"] = median(write_reused);
    state.counters["load_vs_simdjson"] = median(load);
    // The targets in these lines are printed text; nothing here tests the medians against them.
    std::printf("\nmedians of %zu paired repetitions (last one: ours / theirs, ms):\n", parse.size());
    std::printf("  nlohmann parse / parse to a value        %5.2f  (%.1f / %.1f); target >= 2\n", median(parse),
                last_ours[0], last_theirs[0]);
    std::printf("  nlohmann dump / compact write            %5.2f  (%.1f / %.1f); target >= 2\n", median(write),
                last_ours[1], last_theirs[1]);
    std::printf("  nlohmann dump / compact write, its buffer kept as the history keeps it  %5.2f; target >= 2\n",
                median(write_reused));
    std::printf("  load of the pretty file / simdjson DOM   %5.2f  (%.1f / %.1f); target <= 3\n\n", median(load),
                last_ours[2], last_theirs[2]);
}
// One iteration, since the body does its own repetitions; otherwise the library could run the
// whole set again to fill its minimum time.
BENCHMARK(BM_PairedRatios)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Asking for the sizes also builds the layout and both texts, so no benchmark has that work
    // inside its timed loop.
    std::printf("compact snapshot: %zu bytes, pretty file: %zu bytes\n", compact_text().size(),
                pretty_file_text().size());
    // Each entry names two benchmarks, and its bound reads as the time of the first over that of
    // the second; the load has ours first, hence <=. The names are plain strings, so renaming a
    // benchmark means changing them here by hand.
    return ferrovanta::bench::run_with_ratios(
        argc, argv,
        {
            {"snapshot read into records vs simdjson DOM", "BM_SimdjsonDomCompact", "BM_ProjectSnapshotRead", ">= 0.5"},
            {"parse to a value vs simdjson DOM", "BM_SimdjsonDomCompact", "BM_ParseValueCompact", ">= 0.5"},
            {"parse to a value vs nlohmann parse", "BM_NlohmannParseCompact", "BM_ParseValueCompact", ">= 2"},
            {"snapshot read vs nlohmann parse", "BM_NlohmannParseCompact", "BM_ProjectSnapshotRead", ">= 2"},
            {"load of the pretty file / simdjson DOM of it", "BM_ProjectLoadPrettyFile", "BM_SimdjsonDomPretty", "<= 3"},
            {"compact write vs nlohmann dump", "BM_NlohmannDumpCompact", "BM_ProjectSnapshot", ">= 2"},
            {"compact write (reused buffer) vs nlohmann dump", "BM_NlohmannDumpCompact",
             "BM_ProjectSnapshotReusedBuffer", ">= 2"},
        });
}
