// The route table and the travel search on the large layout (5,000 pieces,
// 200 blocks). Yardsticks: rebuild_routes 100 ms; one find_route_sequence
// between two far-apart blocks, the route list sorted and indexed once
// beforehand, 0.5 ms; look_ahead_speed_limit for 30 travelling trains 0.2 ms
// (inside the tick's 0.3 ms share of the 1 ms execution step).
#include <benchmark/benchmark.h>

#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "network/blocks.h"
#include "project/project.h"
#include "rolling/footprint.h"
#include "supervisor/limits_ahead.h"
#include "supervisor/route_search.h"
#include "supervisor/routes.h"
#include "support/large_layout.h"

namespace ferrovanta {
namespace {

// Blocks between the turnouts, so that every block has its track path and
// the routes run over the turnouts and sidings between them.
Project routed_layout(bool blocks_between_turnouts = true) {
    bench::LargeLayoutSize size;
    size.blocks_between_turnouts = blocks_between_turnouts;
    Project p = bench::make_large_layout(size);
    NullEventListener quiet;
    recompute_infrastructure(p.infra, quiet, *p.log, [&](Infrastructure& infra) { rebuild_routes(infra, quiet); });
    return p;
}

void BM_RebuildRoutes(benchmark::State& state) {
    Project p = routed_layout(state.range(0) != 0);
    NullEventListener quiet;
    for (auto _ : state) {
        p.infra.routes.clear();  // an empty table is always searched for
        rebuild_routes(p.infra, quiet);
    }
    state.counters["tracks"] = static_cast<double>(p.infra.tracks.size());
    state.counters["blocks"] = static_cast<double>(p.infra.blocks.size());
    state.counters["routes"] = static_cast<double>(p.infra.routes.size());
    state.counters["yardstick_ms"] = 100;
}
// 1: blocks between the turnouts; 0: blocks over them (no block has a track
// path, so the free track reaches far).
BENCHMARK(BM_RebuildRoutes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The rebuild of an undo or redo that left the network's ways as they were:
// the graph is built and compared, and the routes filed again.
void BM_RebuildRoutesUnchanged(benchmark::State& state) {
    Project p = routed_layout();
    NullEventListener quiet;
    for (auto _ : state) rebuild_routes(p.infra, quiet);
    state.counters["routes"] = static_cast<double>(p.infra.routes.size());
}
BENCHMARK(BM_RebuildRoutesUnchanged)->Unit(benchmark::kMillisecond);

// The block the most routes away from `start`, breadth-first over the routes.
std::pair<BlockID, int> farthest_block(const RouteList& list, BlockID start) {
    std::map<BlockID, int> hops{{start, 0}};
    std::deque<BlockID> queue{start};
    std::pair<BlockID, int> far{start, 0};
    while (!queue.empty()) {
        const BlockID b = queue.front();
        queue.pop_front();
        for (BlockSide side : {BlockSide::Start, BlockSide::End}) {
            for (std::uint32_t i : list.leaving({b, side})) {
                const BlockID to = list.routes()[i]->to.block_id;
                if (hops.emplace(to, hops[b] + 1).second) {
                    queue.push_back(to);
                    if (hops[to] > far.second) far = {to, hops[to]};
                }
            }
        }
    }
    return far;
}

void BM_FindRouteSequence(benchmark::State& state) {
    Project p = routed_layout();
    const RouteList list(p.infra);
    const BlockID start = p.infra.blocks.sorted_ids().front();
    const auto [target, hops] = farthest_block(list, start);
    RouteSearchOptions options;
    options.train_length = 200.0;
    options.train_id = 0;
    std::size_t routes = 0;
    for (auto _ : state) {
        auto found = find_route_sequence(start, std::nullopt, target, std::nullopt, p.infra, list, options, true,
                                         &p.trains);
        if (!found) {
            state.SkipWithError(("no way: " + found.error().key).c_str());
            break;
        }
        routes = found->routes.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["route_hops"] = hops;
    state.counters["routes_driven"] = static_cast<double>(routes);
    state.counters["routes_listed"] = static_cast<double>(list.routes().size());
    state.counters["yardstick_us"] = 500;
}
BENCHMARK(BM_FindRouteSequence)->Unit(benchmark::kMicrosecond);

void BM_LookAheadThirtyTrains(benchmark::State& state) {
    Project p = routed_layout();
    const RouteList list(p.infra);
    p.supervisor.diverging_speed = 60.0;
    // Limits on every fifth piece and every block, some below the cruise speed.
    for (const auto& [id, track] : p.infra.tracks)
        if (id.value % 5 == 0) p.infra.speed_limits.tracks[id] = 80.0 + id.value % 100;
    for (BlockID id : p.infra.blocks.sorted_ids()) p.infra.speed_limits.blocks[id] = 100.0 + id.value % 50;

    // Thirty trains running toward a block a few routes away, each with the
    // paths of its travel to prefer.
    struct Running {
        std::uint32_t train;
        PreferredPaths preferred;
    };
    std::vector<Running> running;
    for (std::uint32_t id : p.trains.sorted_ids()) {
        if (running.size() == 30) break;
        Train& train = *p.trains.get(id);
        train.speed = train.target_speed = 150.0;
        train.status = TrainStatus::running();
        refresh_train_footprint(train, p.infra, p.locomotives);
        p.supervisor.auto_speeds[id] = 150.0;
        PreferredPaths preferred;
        if (const auto block = block_of_track(p.infra, train.position.track_id)) {
            const auto [target, hops] = farthest_block(list, *block);
            auto travel = find_route_sequence(*block, std::nullopt, target, std::nullopt, p.infra, list, {}, false,
                                              nullptr);
            if (travel) preferred = remaining_route_paths(*travel, p.infra);
        }
        running.push_back({id, std::move(preferred)});
    }
    if (running.size() < 30) throw std::runtime_error("fewer than 30 trains");
    double sum = 0.0;
    for (auto _ : state) {
        for (const Running& r : running) {
            const LookAheadLimit limit =
                look_ahead_speed_limit(p.supervisor, *p.trains.get(r.train), false, r.preferred, p.infra);
            sum += limit.speed;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["trains"] = static_cast<double>(running.size());
    state.counters["yardstick_us"] = 200;
}
BENCHMARK(BM_LookAheadThirtyTrains)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
