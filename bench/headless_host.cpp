// Events through the headless host, from emit to a reader of the event stream:
// the cost of one event, a steady 2,000 events per second, and one 2.7 MB event
// (a terrain's heights; yardstick 30 ms, 100 MB/s), beside one copy of the
// same bytes.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "hosts/headless/headless_host.h"
#include "support/loopback_http.h"
#include "support/ratios.h"

namespace {

using namespace ferrovanta;
using Clock = std::chrono::steady_clock;

// A host with its main loop on a thread, and one event-stream reader.
struct Host {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("ferrovanta-bench-{}", ::getpid());
    HeadlessHost host{HeadlessOptions{0, "bench-token", dir, {}}, nullptr};
    std::thread main;
    std::unique_ptr<testing::EventStreamClient> events;

    Host() {
        std::filesystem::create_directories(dir);
        auto port = host.start();
        main = std::thread([this] { host.run(); });
        events = std::make_unique<testing::EventStreamClient>(*port, "bench-token");
    }
    ~Host() {
        events.reset();
        host.shell().request_exit(0);
        main.join();
        std::filesystem::remove_all(dir);
    }
};

// A terrain of 550 x 550 heights with two decimals: about 2.7 MB of JSON.
std::string terrain_payload() {
    std::string out = R"({"path":"scenery.terrain","value":{"cols":550,"rows":550,"heights":[)";
    for (int i = 0; i < 550 * 550; ++i) {
        if (i) out += ',';
        out += fmt::format("{:.2f}", 10000.0 + (i % 977) * 1.37 + (i % 13) * 0.01);
    }
    out += "]}}";
    return out;
}

void BM_HeadlessOneEvent(benchmark::State& state) {
    Host h;
    for (auto _ : state) {
        (void)h.host.shell().emit("project-update", std::string(R"({"path":"mode","value":"Normal"})"));
        if (!h.events->next(5000)) return state.SkipWithError("the event did not arrive");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeadlessOneEvent)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 2,000 events paced evenly over one second; reports the delay from emit to
// arrival at the reader.
void BM_HeadlessTwoThousandEventsPerSecond(benchmark::State& state) {
    Host h;
    constexpr int kEvents = 2000;
    for (auto _ : state) {
        auto start = Clock::now();
        std::thread emitter([&] {
            for (int i = 0; i < kEvents; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(500) * i);
                auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
                (void)h.host.shell().emit("project-update", fmt::format(R"({{"path":"trains.7.position","value":{}}})", ns));
            }
        });
        double total_us = 0, worst_us = 0;
        for (int i = 0; i < kEvents; ++i) {
            auto e = h.events->next(5000);
            if (!e) {
                emitter.join();
                return state.SkipWithError("an event did not arrive");
            }
            auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
            auto at = e->data.rfind(':');
            long long sent = 0;
            std::from_chars(e->data.data() + at + 1, e->data.data() + e->data.size() - 1, sent);
            double us = static_cast<double>(now - sent) / 1000.0;
            total_us += us;
            worst_us = std::max(worst_us, us);
        }
        emitter.join();
        state.counters["mean_delay_us"] = total_us / kEvents;
        state.counters["max_delay_us"] = worst_us;
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_HeadlessTwoThousandEventsPerSecond)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_HeadlessTerrainEvent(benchmark::State& state) {
    Host h;
    const std::string payload = terrain_payload();
    for (auto _ : state) {
        (void)h.host.shell().emit("project-update", payload);
        auto e = h.events->next(10000);
        if (!e || e->data.size() != payload.size()) return state.SkipWithError("the terrain did not arrive whole");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
    state.counters["payload_bytes"] = static_cast<double>(payload.size());
}
BENCHMARK(BM_HeadlessTerrainEvent)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor for the terrain event: its bytes copied once into a fresh string.
void BM_CopyTerrainPayloadOnce(benchmark::State& state) {
    const std::string payload = terrain_payload();
    for (auto _ : state) {
        std::string copy(payload);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
}
BENCHMARK(BM_CopyTerrainPayloadOnce)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return ferrovanta::bench::run_with_ratios(
        argc, argv,
        {
            {"terrain event / one copy of its bytes", "BM_HeadlessTerrainEvent", "BM_CopyTerrainPayloadOnce",
             "(event <= 30 ms, >= 100 MB/s)"},
        });
}
