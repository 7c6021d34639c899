// Cutting and classifying what a Lenz interface sends: 1 MB of framed traffic
// (answers, broadcasts, feedback, unframed address answers and a little line
// noise), taken in reads of 256 bytes as the worker does. Yardstick on one
// core: <= 20 ms.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "stations/lenz/lenz_framing.h"
#include "stations/xpressnet/xpressnet.h"

namespace {

using namespace ferrovanta;

std::vector<std::uint8_t> traffic(std::size_t bytes) {
    const std::vector<std::vector<std::uint8_t>> pieces = {
        {0xFF, 0xFE, 0x61, 0x01, 0x60},
        {0xFF, 0xFD, 0x61, 0x00, 0x61},
        {0xFF, 0xFE, 0x62, 0x22, 0x00, 0x40},
        {0xFF, 0xFD, 0x44, 0x00, 0x41, 0x01, 0x52, 0x56},
        {0xFF, 0xFE, 0xE4, 0x13, 0x00, 0x01, 0x00, 0xF6},
        {0xFF, 0xFE, 0xE3, 0x52, 0x01, 0x80, 0x30},
        {0xFF, 0xFE, 0x01, 0x04, 0x05},
        {0xF2, 0x01, 0x05, 0xF6},
        {0x37},  // noise
        {0xFF, 0xFE, 0x61, 0x01, 0x61},  // damaged
    };
    std::vector<std::uint8_t> out;
    // The loop stops at the first piece that reaches the wanted size. The longest piece has 8
    // bytes, so it overshoots by at most 7 and the reserve is never outgrown.
    out.reserve(bytes + 32);
    for (std::size_t i = 0; out.size() < bytes; i = (i * 7 + 3) % pieces.size()) {
        out.insert(out.end(), pieces[i].begin(), pieces[i].end());
    }
    // Trims the overshoot to the exact size, which may leave the last message cut off in the
    // middle.
    out.resize(bytes);
    return out;
}

void BM_LenzCutAndClassify(benchmark::State& state) {
    const auto stream = traffic(1 << 20);
    std::size_t messages = 0;
    for (auto _ : state) {
        // New for each round, so an unfinished tail from one pass cannot run into the start of the
        // next.
        std::vector<std::uint8_t> buffer;
        buffer.reserve(512);
        // Reset so that the counter reports the messages of one pass, however many rounds are run.
        messages = 0;
        for (std::size_t at = 0; at < stream.size(); at += 256) {
            const std::size_t end = std::min(stream.size(), at + 256);
            // Reads ignore message boundaries, so a message may arrive in two parts. Nothing here
            // clears the buffer: the loop relies on lenz_extract_messages to remove what it has
            // cut and to leave an unfinished rest for the next read to complete.
            buffer.insert(buffer.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                          stream.begin() + static_cast<std::ptrdiff_t>(end));
            for (const auto& record : lenz::lenz_extract_messages(buffer)) {
                benchmark::DoNotOptimize(parse_xpressnet_reply(record.message()));
                ++messages;
            }
        }
    }
    state.counters["messages"] = static_cast<double>(messages);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_LenzCutAndClassify)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
