// A feedback report of the large layout (5,000 pieces, 200 blocks, 400
// sensors, 50 trains, a 300 x 200 terrain) with a full log ring of 1,000
// entries. Yardsticks: the project lock held by the report build <= 100 ms;
// the whole build with both attachments gzipped <= 1 s; the export (archive
// made and saved) <= 1 s more.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "logger/logger.h"
#include "project/shared_project.h"
#include "support/large_layout.h"
#include "user_feedback/feedback_export.h"
#include "user_feedback/feedback_report.h"

namespace {

using namespace ferrovanta;

SharedProject& shared_layout() {
    static SharedProject shared(bench::make_large_layout());
    return shared;
}

void fill_log_ring() {
    static const bool filled = [] {
        // The report reads the project's log.
        Log& log = *shared_layout().with([](Project& p) { return p.log; });
        for (std::size_t i = 0; i < kLogRingCapacity; ++i)
            log.info("log.bench.entry", {{"index", std::to_string(i)}, {"train", "Intercity " + std::to_string(i % 50)}},
                     "Bench");
        return true;
    }();
    (void)filled;
}

FeedbackInput full_input() {
    FeedbackInput input;
    input.message = "The train stops before the block end.";
    input.include_project = true;
    input.include_logs = true;
    input.screenshot_png = "data:image/png;base64,iVBORw0KGgo=";
    return input;
}

// Exactly what the build does while it holds the project lock.
void BM_FeedbackProjectLockHeld(benchmark::State& state) {
    SharedProject& shared = shared_layout();
    for (auto _ : state) {
        auto part = shared.with([](Project& p) { return read_report_project_part(p, true); });
        benchmark::DoNotOptimize(part);
    }
}
BENCHMARK(BM_FeedbackProjectLockHeld)->Unit(benchmark::kMillisecond);

void BM_FeedbackReportBuild(benchmark::State& state) {
    fill_log_ring();
    SharedProject& shared = shared_layout();
    const FeedbackInput input = full_input();
    std::size_t size = 0;
    for (auto _ : state) {
        auto report = build_feedback_report(shared, input);
        size = report->project_gz->size() + report->logs_gz->size();
        benchmark::DoNotOptimize(report);
    }
    state.counters["attachments_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_FeedbackReportBuild)->Unit(benchmark::kMillisecond);

// From the built report to the saved archive.
void BM_FeedbackExport(benchmark::State& state) {
    fill_log_ring();
    const FeedbackReport report = *build_feedback_report(shared_layout(), full_input());
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ferrovanta-bench-" + std::to_string(::getpid()) + ".zip")).string();
    for (auto _ : state) {
        auto archive = feedback_archive(report, "support@example.invalid");
        auto saved = save_file_replacing(path, *archive);
        benchmark::DoNotOptimize(saved);
    }
    std::error_code ignored;
    state.counters["archive_bytes"] = static_cast<double>(std::filesystem::file_size(path, ignored));
    std::filesystem::remove(path, ignored);
}
BENCHMARK(BM_FeedbackExport)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("yardsticks: project lock held <= 100 ms, whole build <= 1000 ms, export <= 1000 ms more\n");
    return 0;
}
