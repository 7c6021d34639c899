// The text work of one voice command around the model: building the prompt
// and mapping the answer with its name snapping, for a large project (200
// locomotive and 500 block names). Generation is the engine benchmark's.
//
// Yardstick: prompt plus mapping <= 1 ms.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "voice/voice_prompt.h"

namespace {

using namespace ferrovanta;

std::vector<std::string> locomotive_names() {
    static const char* kSeries[] = {"BB", "CC", "X", "Z", "Autorail ", "Loco "};
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) names.push_back(kSeries[i % 6] + std::to_string(1000 + i * 37));
    return names;
}

std::vector<std::string> block_names() {
    static const char* kPlaces[] = {"Gare Voyageurs ", "Dépôt ", "Canton Nord ", "Voie d'évitement ", "Tunnel "};
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i) names.push_back(kPlaces[i % 5] + std::to_string(i));
    return names;
}

// A travel answer whose two names are near misses: both lists are searched whole.
void BM_PromptAndMapping(benchmark::State& st) {
    const auto locomotives = locomotive_names();
    const auto blocks = block_names();
    const std::string answer = R"({"action": "TRAVEL", "locomotive": "BB 1222", "block": "gare voyageurs 250"})";
    std::size_t bytes = 0;
    for (auto _ : st) {
        std::string prompt = build_voice_prompt(locomotives, blocks, "envoie la BB 1222 à la gare voyageurs 250");
        std::string reply = map_voice_answer(answer, locomotives, blocks);
        bytes += prompt.size() + reply.size();
        benchmark::DoNotOptimize(prompt);
        benchmark::DoNotOptimize(reply);
    }
    st.counters["reply_ok"] = map_voice_answer(answer, locomotives, blocks) ==
                                      R"({"action":"TRAVEL","block":"Gare Voyageurs 250","locomotive":"BB1222"})"
                                  ? 1
                                  : 0;
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_PromptAndMapping)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
