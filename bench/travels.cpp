// Automatic travels on the large layout (5,000 pieces, 200 blocks, 50
// trains). Yardsticks: one supervisor tick with 30 travels running, without
// the queue pass, 0.3 ms (its share of the 1 ms execution step); one queue
// pass over 50 queued requests 25 ms (it runs every tenth tick); 30 travels
// driven for 1,000 execution steps, 1 ms on average over the steps without a
// queue pass.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "event_listener/event_listener.h"
#include "execution/execution.h"
#include "network/blocks.h"
#include "project/project.h"
#include "rolling/footprint.h"
#include "supervisor/queue.h"
#include "supervisor/routes.h"
#include "supervisor/supervisor_tick.h"
#include "support/large_layout.h"

namespace ferrovanta {
namespace {

// Turns the travel reports into the values the page receives, as the shell's
// listener does before it hands the text over.
class ValueListener final : public NullEventListener {
public:
    void travel_queue_updated(const std::vector<TravelRequest>& queue) override { keep(travel_queue_value(queue)); }
    void active_travel_updated(std::uint32_t, const Travel& travel) override { keep(travel_value(travel)); }
    void finished_travels_updated(const std::vector<Travel>& history) override {
        keep(finished_travels_value(history));
    }
    void emit_update(const std::string&, const JsonValue& value) override { keep(value); }

private:
    void keep(const JsonValue& value) { benchmark::DoNotOptimize(value); }
};

Project travel_layout() {
    bench::LargeLayoutSize size;
    size.blocks_between_turnouts = true;
    Project p = bench::make_large_layout(size);
    NullEventListener quiet;
    recompute_infrastructure(p.infra, quiet, *p.log, [&](Infrastructure& infra) { rebuild_routes(infra, quiet); });
    p.mode = ExecutionMode::Simulation;
    p.interaction_mode = InteractionMode::Auto;
    p.listener = std::make_shared<ValueListener>();
    for (auto& [id, train] : p.trains) {
        refresh_train_footprint(train, p.infra, p.locomotives);
        p.supervisor.auto_speeds[id] = 150.0;
    }
    return p;
}

// The blocks `hops` routes away from `start`, breadth-first.
std::vector<BlockID> blocks_at(const RouteList& list, BlockID start, int hops) {
    std::map<BlockID, int> seen{{start, 0}};
    std::deque<BlockID> queue{start};
    std::vector<BlockID> out;
    while (!queue.empty()) {
        const BlockID b = queue.front();
        queue.pop_front();
        if (seen[b] == hops) {
            out.push_back(b);
            continue;
        }
        for (BlockSide side : {BlockSide::Start, BlockSide::End}) {
            for (std::uint32_t i : list.leaving({b, side})) {
                const BlockID to = list.routes()[i]->to.block_id;
                if (seen.emplace(to, seen[b] + 1).second) queue.push_back(to);
            }
        }
    }
    return out;
}

// One request per train standing in a block, to a block `hops` routes away.
std::size_t queue_requests(Project& p, int hops) {
    const RouteList list(p.infra);
    NullEventListener quiet;
    for (std::uint32_t id : p.trains.sorted_ids()) {
        const auto block = block_of_track(p.infra, p.trains.get(id)->position.track_id);
        if (!block) continue;
        const std::vector<BlockID> targets = blocks_at(list, *block, hops);
        if (targets.empty()) continue;
        const TravelRequestID request =
            register_travel_request(p.supervisor, id, std::nullopt, targets.front(), std::nullopt);
        enqueue_travel_request(p.supervisor, p.supervisor.requests.at(request), quiet, system_clock());
    }
    return p.supervisor.request_queue.size();
}

// Queues requests and runs passes, applying their speed orders to the
// trains, until `count` travels run.
void start_travels(Project& p, std::size_t count) {
    for (int hops = 2; hops >= 1 && p.supervisor.active_travels.size() < count; --hops) {
        p.supervisor.request_queue.clear();
        queue_requests(p, hops);
        for (const ExecutionCommand& order :
             process_travel_queue(p.supervisor, p.infra, *p.listener, *p.log, p.trains, system_clock())) {
            if (const auto* speed = std::get_if<SetTrainSpeed>(&order)) {
                Train& train = *p.trains.get(speed->train_id);
                train.speed = train.target_speed = speed->speed;
                train.status = TrainStatus::running();
            }
        }
    }
    while (p.supervisor.active_travels.size() > count) {
        const std::uint32_t id = p.supervisor.active_travels.rbegin()->first;
        NullEventListener quiet;
        (void)cancel_train_travel(p.supervisor, id, p.infra, quiet, *p.log);
        p.trains.get(id)->speed = p.trains.get(id)->target_speed = 0.0;
    }
    p.supervisor.request_queue.clear();
    if (p.supervisor.active_travels.size() < count)
        throw std::runtime_error("only " + std::to_string(p.supervisor.active_travels.size()) + " travels started");
}

void BM_SupervisorTickThirtyTravels(benchmark::State& state) {
    Project p = travel_layout();
    start_travels(p, 30);
    // Away from every tenth tick: no queue pass.
    p.supervisor.tick_count = 1;
    p.supervisor.queue_period = std::numeric_limits<std::uint64_t>::max();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            supervisor_tick(p.supervisor, p.infra, *p.listener, *p.log, p.trains, true, system_clock()));
    state.counters["travels"] = static_cast<double>(p.supervisor.active_travels.size());
    state.counters["yardstick_us"] = 300;
}
BENCHMARK(BM_SupervisorTickThirtyTravels)->Unit(benchmark::kMicrosecond);

// Fifty requests, planned afresh every pass: those that can start start, the
// others get their reasons. Each pass begins from the same state.
void BM_QueuePassFiftyRequests(benchmark::State& state) {
    Project p = travel_layout();
    // Two requests per train where one is not enough.
    queue_requests(p, 2);
    queue_requests(p, 1);
    while (p.supervisor.request_queue.size() > 50) p.supervisor.request_queue.pop_back();
    const Supervisor initial = p.supervisor;
    std::vector<std::pair<BlockID, std::optional<std::uint32_t>>> reservations;
    for (const auto& [id, block] : p.infra.blocks) reservations.emplace_back(id, block.reserved_by);

    std::size_t started = 0;
    for (auto _ : state) {
        auto orders = process_travel_queue(p.supervisor, p.infra, *p.listener, *p.log, p.trains, system_clock());
        benchmark::DoNotOptimize(orders);
        state.PauseTiming();
        started = p.supervisor.active_travels.size();
        p.supervisor = initial;
        for (const auto& [id, by] : reservations) p.infra.blocks.get(id)->reserved_by = by;
        state.ResumeTiming();
    }
    state.counters["requests"] = static_cast<double>(initial.request_queue.size());
    state.counters["started"] = static_cast<double>(started);
    state.counters["yardstick_ms"] = 25;
}
BENCHMARK(BM_QueuePassFiftyRequests)->Unit(benchmark::kMillisecond);

// Thirty travels driven by the execution step itself for 1,000 steps of
// 50 ms: the mean of the steps that ran no queue pass, and of those that did.
void BM_ExecutionStepThirtyTravels(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Project p = travel_layout();
        start_travels(p, 30);
        ExecutionLoopState loop;
        Instant now = std::chrono::steady_clock::now();
        p.last_step_time = now;
        state.ResumeTiming();

        using Clock = std::chrono::steady_clock;
        Clock::duration plain{}, queued{};
        int plain_steps = 0, queued_steps = 0;
        std::size_t finished = 0;
        for (int i = 0; i < 1000; ++i) {
            const bool with_queue = p.supervisor.tick_count % p.supervisor.queue_period == 0;
            const auto begin = Clock::now();
            execution_tick(loop, p, now += std::chrono::milliseconds(50));
            const auto took = Clock::now() - begin;
            (with_queue ? queued : plain) += took;
            ++(with_queue ? queued_steps : plain_steps);
        }
        finished = p.supervisor.finished_travels.size();
        auto us = [](Clock::duration d, int n) {
            return std::chrono::duration<double, std::micro>(d).count() / std::max(n, 1);
        };
        state.counters["mean_step_us"] = us(plain, plain_steps);
        state.counters["mean_queue_step_us"] = us(queued, queued_steps);
        state.counters["travels_finished"] = static_cast<double>(finished);
        state.counters["travels_running"] = static_cast<double>(p.supervisor.active_travels.size());
    }
    state.counters["yardstick_us"] = 1000;
}
BENCHMARK(BM_ExecutionStepThirtyTravels)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace ferrovanta

BENCHMARK_MAIN();
