// The reply to the locomotive-list query of an ECoS that knows 1,000
// locomotives, read the way the worker reads it (4,096 bytes at a time), then
// turned into the address map the orders look up. Yardstick on one core:
// <= 2 ms.
#include <algorithm>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "stations/ecos/ecos_protocol.h"
#include "stations/ecos/ecos_worker.h"

namespace {

using namespace ferrovanta::ecos;

std::string locomotive_list_reply(int count) {
    static const char* const kProtocols[] = {"DCC28", "DCC128", "MM14", "MM28", "DCC14", "SX32", "MMFKT", "MM27"};
    std::string out = "<REPLY queryObjects(10, addr, protocol)>\r\n";
    for (int i = 0; i < count; ++i) {
        out += std::to_string(1000 + i) + " addr[" + std::to_string(1 + (i * 7919) % 9999) + "] protocol[" +
               kProtocols[i % 8] + "]\r\n";
    }
    return out + "<END 0 (OK)>\r\n";
}

void BM_EcosLocomotiveList(benchmark::State& state) {
    const std::string reply = locomotive_list_reply(1000);
    ferrovanta::Log log;
    EcosConnection connection(log);
    std::size_t stored = 0;
    for (auto _ : state) {
        EcosLineReader reader;
        for (std::size_t at = 0; at < reply.size(); at += 4096) {
            for (auto& result : reader.feed(std::string_view(reply).substr(at, 4096))) {
                if (!result) continue;
                connection.locomotives = read_ecos_locomotive_list(*result);
                stored = connection.locomotives->size();
            }
        }
        benchmark::DoNotOptimize(connection.locomotives);
    }
    state.counters["bytes"] = static_cast<double>(reply.size());
    state.counters["stored"] = static_cast<double>(stored);
}
BENCHMARK(BM_EcosLocomotiveList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
