// Undo and redo on the large layout (5,000 pieces, 200 blocks, 400 sensors,
// 50 trains, a 300 x 200 terrain), with a full history of fifty steps and the
// page listening as in the headless host: the page's listener reports to a
// headless shell, whose main loop hands each event's text to the event hub.
// Two newest steps: a piece turned (the ways stay, so the route table stays
// and nothing is sent) and a joint parted (every route searched and sent).
// Yardsticks on one core: undo <= 120 ms, redo <= 120 ms (the layout is in
// Simulation, so the station restart is the null station's and costs nothing),
// an undo step <= 3x the compact write and read of its snapshot, and fifty
// steps holding <= 15 MB.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "json/padded_text.h"
#include "network/connectivity.h"
#include "project/history.h"
#include "project/install.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/shared_project.h"
#include "project/snapshot_text.h"
#include "services/services.h"
#include "services/shell_host.h"
#include "supervisor/project_travels.h"
#include "support/large_layout.h"
#include "support/page_host.h"
#include "support/ratios.h"

namespace {

using namespace ferrovanta;
using Clock = std::chrono::steady_clock;

using bench::PageHost;

// What the newest of the fifty steps did.
enum class NewestStep : std::uint8_t {
    TurnedPiece,  // the network's ways stay: the route table stays with them
    PartedJoint,  // a joint in the middle of a loop: every route is searched and sent again
};

// Shell and project live as long as the benchmark; the menu refresh finds an
// Edit menu as in the program, and the undo stack holds fifty steps, each a
// real edit (a piece turned; the newest may part a joint instead).
// The large layout; a tenth of it for the smoke run of the tests, which only
// shows that the benchmark still runs.
bench::LargeLayoutSize layout_size() {
    if (!std::getenv("FERROVANTA_BENCH_SMOKE")) return {};
    bench::LargeLayoutSize size;
    size.tracks = 500;
    size.blocks = 20;
    size.sensors = 40;
    size.actuators = 40;
    size.trains = 5;
    size.terrain_cols = 30;
    size.terrain_rows = 20;
    return size;
}

struct Fixture {
    PageHost page;
    Services services{nullptr, std::make_shared<ShellHost>(page.shell)};
    SharedProject shared{bench::make_large_layout(layout_size())};

    explicit Fixture(NewestStep newest = NewestStep::TurnedPiece) {
        MenuItem edit, undo_item, redo_item;
        edit.id = "edit_menu";
        edit.kind = MenuItem::Kind::Submenu;
        undo_item.id = "undo";
        redo_item.id = "redo";
        edit.children = {undo_item, redo_item};
        page.shell.set_menu({std::move(edit)});
        auto project = shared.lock();
        // As an install leaves it: derived data built, then the page's listener.
        rebuild_derived_data(services.neighbours(), *project);
        project->listener = services.host().page_event_listener();
        auto track = project->infra.tracks.begin();
        for (std::size_t i = 0; i + 1 < kUndoLimit; ++i, ++track) {
            push_undo_snapshot(*project, "history.move_track");
            track->second.rotation += 15.0;
        }
        if (newest == NewestStep::TurnedPiece) {
            push_undo_snapshot(*project, "history.move_track");
            track->second.rotation += 15.0;
        } else {
            push_undo_snapshot(*project, "history.disconnect_tracks");
            const std::vector<std::uint32_t> joints = project->infra.connectivities.sorted_ids();
            const Connectivity joint = *project->infra.connectivities.get(joints[joints.size() / 2]);
            disconnect_port(project->infra, *project->listener, joint.a);
            rebuild_routes_and_travels(*project);
        }
    }

    // The command's work: the step, then the host's refresh.
    bool undo() {
        const bool taken = ferrovanta::undo(services.neighbours(), shared);
        refresh_host(services, shared);
        return taken;
    }
    bool redo() {
        const bool taken = ferrovanta::redo(services.neighbours(), shared);
        refresh_host(services, shared);
        return taken;
    }

    // What an undo step cannot do without: the compact write of the current
    // state and the read of that text, kept as the history keeps it.
    void write_and_read() {
        auto project = shared.lock();
        std::string out;
        out.reserve(128);
        (void)write_project_json_compact(*project, out);
        const std::string snapshot = padded_json_text(out);
        auto read = read_project_snapshot(snapshot);
        benchmark::DoNotOptimize(read);
    }
};


template <typename F>
double time_ms(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The yardstick ratios, each repetition an undo, the write and read of the
// snapshot it restored, a redo and the write and read of its snapshot, one
// after the other: numerator and denominator see the same machine. The medians
// of the per-repetition ratios are the figures.
void BM_HistoryStepsPaired(benchmark::State& state) {
    Fixture f(static_cast<NewestStep>(state.range(0)));
    const int repetitions = std::getenv("FERROVANTA_BENCH_SMOKE") ? 1 : 15;
    std::vector<double> undo_ms, redo_ms, undo_ratio, redo_ratio, write_read_ms;
    const std::size_t routes = f.shared.lock()->infra.routes.size();
    const std::uint64_t first_event = f.page.hub.next_id();
    for (auto _ : state) {
        for (int i = 0; i < repetitions; ++i) {
            bool taken = true;
            const double u = time_ms([&] { taken = f.undo() && taken; });
            const double wu = time_ms([&] { f.write_and_read(); });
            const double r = time_ms([&] { taken = f.redo() && taken; });
            const double wr = time_ms([&] { f.write_and_read(); });
            if (!taken) return state.SkipWithError("a step found its stack empty");
            undo_ms.push_back(u);
            redo_ms.push_back(r);
            write_read_ms.push_back(wu);
            write_read_ms.push_back(wr);
            undo_ratio.push_back(u / wu);
            redo_ratio.push_back(r / wr);
        }
    }
    // Sent from the step's thread; the main loop hands them to the hub soon after.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state.counters["events_per_step"] =
        static_cast<double>(f.page.hub.next_id() - first_event) / static_cast<double>(2 * undo_ms.size());
    state.counters["routes"] = static_cast<double>(routes);
    state.counters["undo_ms"] = median(undo_ms);
    state.counters["redo_ms"] = median(redo_ms);
    state.counters["write_read_ms"] = median(write_read_ms);
    state.counters["undo_ratio"] = median(undo_ratio);
    state.counters["redo_ratio"] = median(redo_ratio);
    std::printf("\nmedians of %zu paired repetitions, fifty-step history, page listening, newest step %s:\n",
                undo_ms.size(), state.range(0) == 0 ? "a piece turned" : "a joint parted");
    std::printf("  undo / (compact write + snapshot read)   %6.2f  (undo %.1f ms, write + read %.1f ms); target <= 3\n",
                median(undo_ratio), median(undo_ms), median(write_read_ms));
    std::printf("  redo / (compact write + snapshot read)   %6.2f  (redo %.1f ms); target <= 3\n\n",
                median(redo_ratio), median(redo_ms));
}
BENCHMARK(BM_HistoryStepsPaired)
    ->Arg(static_cast<int>(NewestStep::TurnedPiece))
    ->Arg(static_cast<int>(NewestStep::PartedJoint))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Fifty edits' snapshots: the time of one push and, as counters, the bytes the
// full undo stack holds and the bytes of one text.
void BM_HistoryFiftySnapshots(benchmark::State& state) {
    Fixture f;
    auto project = f.shared.lock();
    for (auto _ : state) {
        auto track = project->infra.tracks.begin();
        for (std::size_t i = 0; i < kUndoLimit; ++i, ++track) {
            push_undo_snapshot(*project, "history.move_track");
            track->second.rotation += 15.0;
        }
    }
    std::int64_t held = 0;
    for (const auto& e : project->undo_stack)
        held += static_cast<std::int64_t>(e.snapshot.held_bytes() + e.label.capacity());
    state.counters["held_MB"] = static_cast<double>(held) / 1e6;
    state.counters["snapshot_MB"] = static_cast<double>(project->undo_stack.back().snapshot.text().size()) / 1e6;
    state.counters["steps"] = static_cast<double>(project->undo_stack.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kUndoLimit));
}
BENCHMARK(BM_HistoryFiftySnapshots)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return ferrovanta::bench::run_with_ratios(argc, argv, {}); }
