/*
 * Runs the registered benchmarks through a console reporter that also remembers each one's time in
 * nanoseconds, then looks up pairs of them by name and prints their quotients.
 */
#include "support/ratios.h"

#include <cstdio>
#include <map>

#include <benchmark/benchmark.h>

namespace ferrovanta::bench {

namespace {

// The console report, with each run's time kept by name.
class Recorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Failed runs have no usable time, and aggregates such as a mean or median would
            // overwrite the measured run under the same name.
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            std::string name = run.benchmark_name();
            // "BM_Parse/1024" is kept as "BM_Parse". Of several arguments or repetitions, the last
            // one reported stays.
            if (auto slash = name.find('/'); slash != std::string::npos) name.resize(slash);
            // The adjusted times are per iteration in the run's own unit, so they are brought to
            // nanoseconds before benchmarks with different units are divided.
            ns_[name] = {run.GetAdjustedRealTime() * to_ns(run.time_unit),
                         run.GetAdjustedCPUTime() * to_ns(run.time_unit)};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    struct Times {
        double real_ns = 0;
        double cpu_ns = 0;
    };
    const std::map<std::string, Times>& times() const { return ns_; }

private:
    static double to_ns(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1.0;
        }
    }
    std::map<std::string, Times> ns_;
};

}  // namespace

int run_with_ratios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    const auto& t = recorder.times();
    bool header = false;
    for (const Ratio& r : ratios) {
        auto a = t.find(r.numerator), b = t.find(r.denominator);
        // A ratio is left out when either benchmark did not run, for instance because of a filter,
        // or when the divisor is not positive. The exit code stays 0.
        if (a == t.end() || b == t.end() || b->second.real_ns <= 0 || b->second.cpu_ns <= 0) continue;
        if (!header) {
            // On a loaded machine the real times wait for a core; the CPU
            // times of the measuring thread do not (they leave out other threads).
            std::printf("\nratios (time of the first / time of the second; real, then CPU):\n");
            header = true;
        }
        const auto& x = a->second;
        const auto& y = b->second;
        std::printf("  %-44s %6.2f  (%.3f ms / %.3f ms)  CPU %6.2f  (%.3f ms / %.3f ms); target %s\n",
                    r.label.c_str(), x.real_ns / y.real_ns, x.real_ns / 1e6, y.real_ns / 1e6, x.cpu_ns / y.cpu_ns,
                    x.cpu_ns / 1e6, y.cpu_ns / 1e6, r.target.c_str());
    }
    return 0;
}

}  // namespace ferrovanta::bench
