// The list of locomotives a station does not know, which the execution step
// builds every 50 ms: 1,000 locomotives against a station that knows 1,000
// addresses, about half of them the project's. Yardstick on one core:
// <= 0.5 ms.
#include <cstdint>
#include <set>
#include <string>

#include <benchmark/benchmark.h>

#include "execution/station_reports.h"
#include "project/project.h"

namespace {

using namespace ferrovanta;

class KnowingStation final : public NullStation {
public:
    explicit KnowingStation(std::set<std::uint16_t> known) : known_(std::move(known)) {}
    std::optional<std::set<std::uint16_t>> known_locomotive_addresses() const override { return known_; }

private:
    std::set<std::uint16_t> known_;
};

void BM_MissingLocomotives(benchmark::State& state) {
    Project p = create_default_project();
    for (std::uint32_t i = 0; i < 1000; ++i) {
        Locomotive loco;
        // Spread over 1..2000 with repeats, so that names decide some places.
        loco.address = static_cast<std::uint16_t>(1 + (i * 7919) % 2000);
        loco.name = "Loco " + std::to_string((i * 31) % 1000);
        (void)p.locomotives.add_entity(loco);
    }
    std::set<std::uint16_t> known;
    for (std::uint16_t a = 1; a <= 1000; ++a) known.insert(static_cast<std::uint16_t>(a * 2));
    p.command_station = std::make_unique<KnowingStation>(known);
    std::size_t missing = 0;
    for (auto _ : state) {
        auto list = missing_locomotives(p);
        missing = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["missing"] = static_cast<double>(missing);
}
BENCHMARK(BM_MissingLocomotives)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
