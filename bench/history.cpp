// Undo and redo on the large layout (5,000 pieces, 200 blocks, 400 sensors,
// 50 trains, a 300 x 200 terrain), and the memory its history holds when full.
// Yardsticks on one core: undo <= 120 ms, redo <= 120 ms (the layout is in
// Simulation, so the station restart is the null station's and costs nothing),
// an undo step <= 3x the compact write and read of its snapshot, and fifty
// steps holding <= 15 MB.
#include <cstdint>
#include <utility>

#include <benchmark/benchmark.h>

#include "json/padded_text.h"
#include "project/history.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/shared_project.h"
#include "project/snapshot_text.h"
#include "services/services.h"
#include "services/shell_host.h"
#include "shell/fake_shell.h"
#include "support/large_layout.h"
#include "support/ratios.h"

namespace {

using namespace ferrovanta;

// Shell and project live as long as the benchmark; the menu refresh finds an
// Edit menu as in the program.
struct Fixture {
    FakeShell shell;
    Services services{nullptr, std::make_shared<ShellHost>(shell)};
    SharedProject shared{bench::make_large_layout()};

    Fixture() {
        MenuItem edit, undo_item, redo_item;
        edit.id = "edit_menu";
        edit.kind = MenuItem::Kind::Submenu;
        undo_item.id = "undo";
        redo_item.id = "redo";
        edit.children = {undo_item, redo_item};
        shell.set_menu({std::move(edit)});
        push_undo_snapshot(shared.lock().get(), "history.move_track");
        shared.lock()->infra.tracks.begin()->second.rotation += 15.0;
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
};

void BM_HistoryUndo(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        if (!f.undo()) state.SkipWithError("nothing to undo");
        state.PauseTiming();
        (void)f.redo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryUndo)->Unit(benchmark::kMillisecond);

void BM_HistoryRedo(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        state.PauseTiming();
        (void)f.undo();
        state.ResumeTiming();
        if (!f.redo()) state.SkipWithError("nothing to redo");
    }
}
BENCHMARK(BM_HistoryRedo)->Unit(benchmark::kMillisecond);

// What an undo step cannot do without: the compact write of the current state
// and the read of the snapshot.
void BM_SnapshotWriteAndRead(benchmark::State& state) {
    Fixture f;
    auto project = f.shared.lock();
    std::string written;
    (void)write_project_json_compact(*project, written);
    const std::string snapshot = padded_json_text(written);  // as the history keeps it
    for (auto _ : state) {
        std::string out;
        out.reserve(128);
        (void)write_project_json_compact(*project, out);
        auto p = read_project_snapshot(snapshot);
        if (!p) state.SkipWithError(p.error().c_str());
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_SnapshotWriteAndRead)->Unit(benchmark::kMillisecond);

// Fifty edits' snapshots, each a real edit (a piece turned): the time of one
// push and, as counters, the bytes the full undo stack holds and the bytes of
// one text.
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

int main(int argc, char** argv) {
    return ferrovanta::bench::run_with_ratios(
        argc, argv,
        {
            {"undo / (compact write + snapshot read)", "BM_HistoryUndo", "BM_SnapshotWriteAndRead", "<= 3"},
            {"redo / (compact write + snapshot read)", "BM_HistoryRedo", "BM_SnapshotWriteAndRead", "<= 3"},
        });
}
