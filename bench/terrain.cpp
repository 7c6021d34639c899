// Encoding and decoding the heights of the largest terrain (1,000 × 1,000 points):
// every accepted patch, creation and re-gridding reports the whole grid.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "terrain/terrain.h"

namespace {

std::vector<std::int16_t> sample_heights() {
    std::vector<std::int16_t> heights(1000 * 1000);
    // The fixed seed gives the same grid on each run, so timings of different runs compare.
    std::uint32_t x = 12345;
    for (auto& h : heights) {
        // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat quickly,
        // so the height comes from the upper 16: the first x is 87628868, its height 1337.
        x = x * 1664525u + 1013904223u;
        h = static_cast<std::int16_t>(x >> 16);
    }
    return heights;
}

void BM_EncodeHeights(benchmark::State& state) {
    const auto heights = sample_heights();
    for (auto _ : state) benchmark::DoNotOptimize(ferrovanta::encode_heights(heights));
    // Counts the raw input, two bytes per height: 2,000,000 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(heights.size() * 2));
}
BENCHMARK(BM_EncodeHeights)->Unit(benchmark::kMillisecond);

void BM_DecodeHeights(benchmark::State& state) {
    // Encoded once before the loop, so only decoding is timed.
    const std::string text = ferrovanta::encode_heights(sample_heights());
    for (auto _ : state) benchmark::DoNotOptimize(ferrovanta::decode_heights(text));
    // Counts encoded text, not raw heights, so this rate has a different base from
    // BM_EncodeHeights.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DecodeHeights)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
