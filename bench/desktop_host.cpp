// Events through the desktop window, from emit until the page has parsed them
// and answered (the page acknowledges each with a command call): one small
// event and one 2.7 MB event (a terrain's heights). Needs a display; run it
// under xvfb-run on a machine without one.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "hosts/desktop/desktop_shell.h"
#include "shell/command_router.h"

// AddressSanitizer's runtime calls this hook by its C name at start-up, hence the extern "C"; here
// it turns the leak check off. In a build without the sanitizer it has no effect.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

using namespace ferrovanta;

// The static keeps the first answer, so the toolkit is initialised at most once however many
// benchmarks ask. The environment is looked at first: with neither variable set, initialisation is
// not even tried.
bool have_display() {
    static const bool ok = [] {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
        int argc = 0;
        char** argv = nullptr;
        return init_desktop_toolkit(argc, argv);
    }();
    return ok;
}

void pump_once() {
    // FALSE keeps the iteration from blocking, so callers get back to their deadline checks. The
    // sleep comes only when no event was dispatched; it spares the processor but can add its 50 µs
    // or more to a measured delivery.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

struct Window {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("ferrovanta-bench-desk-{}", ::getpid());
    CommandTable commands;
    std::atomic<int> acks{0};
    std::unique_ptr<DesktopShell> shell;

    bool open() {
        std::filesystem::create_directories(dir);
        // The handler keeps a pointer to this Window, so the object has to stay where it was built
        // for as long as commands can arrive.
        commands.add("bench:ack", [this](const std::string&) -> Result<std::string> {
            ++acks;
            return std::string("null");
        });
        shell = std::make_unique<DesktopShell>(DesktopOptions{dir, &commands, nullptr, {}, {}});
        if (!shell->open_window()) return false;
        // Once the page is ours, every event it receives is acknowledged.
        const char* script =
            "if (location.protocol !== 'app:' || document.readyState !== 'complete') throw 'loading';"
            "window.__ferrovanta = {reply() {}, event(name, payload) {"
            "  window.webkit.messageHandlers.ferrovanta.postMessage(JSON.stringify({id: 1, cmd: 'bench:ack', args: {}}));"
            "}}; true";
        // The script throws while the page is still loading, which arrives here as an error and
        // sets ready to false; the loop then runs it again. Its closing "true" gives the
        // successful run a plain value to return.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::optional<bool> ready;
            shell->run_javascript(script, [&](Result<std::string> r) { ready = r.has_value(); });
            while (!ready) pump_once();
            if (*ready) return true;
        }
        return false;
    }

    // The shell goes first, while the command table it points to still exists. The loop is then
    // turned 100 times so that work left over from closing the window can run before the directory
    // is deleted.
    ~Window() {
        shell.reset();
        for (int i = 0; i < 100; ++i) pump_once();
        std::filesystem::remove_all(dir);
    }

    // Sends one event and waits for its acknowledgement, so events never overlap and the result is
    // a round trip, not a throughput. The count is read before the emit; read afterwards, it could
    // already include the answer and the wait would run to its deadline.
    bool deliver(const std::string& payload) {
        int before = acks;
        (void)shell->emit("project-update", payload);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (acks == before) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump_once();
        }
        return true;
    }
};

std::string terrain_payload() {
    std::string out = R"({"path":"scenery.terrain","value":{"cols":550,"rows":550,"heights":[)";
    for (int i = 0; i < 550 * 550; ++i) {
        if (i) out += ',';
        // Values stay between 10000.00 and 11337.24, so each takes eight characters, nine with its
        // comma: 302,500 heights make about 2.72 million bytes. The two remainders vary the
        // digits; i = 1 gives 10001.38.
        out += fmt::format("{:.2f}", 10000.0 + (i % 977) * 1.37 + (i % 13) * 0.01);
    }
    out += "]}}";
    return out;
}

void BM_DesktopOneEvent(benchmark::State& state) {
    if (!have_display()) return state.SkipWithError("no display: run under xvfb-run");
    Window w;
    if (!w.open()) return state.SkipWithError("the page did not load");
    const std::string payload = R"({"path":"mode","value":"Normal"})";
    for (auto _ : state) {
        if (!w.deliver(payload)) return state.SkipWithError("the page did not answer");
    }
    state.SetItemsProcessed(state.iterations());
}
// Real time is needed because the page works in another process and this one sleeps while it
// waits; processor time here would miss both.
BENCHMARK(BM_DesktopOneEvent)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DesktopTerrainEvent(benchmark::State& state) {
    if (!have_display()) return state.SkipWithError("no display: run under xvfb-run");
    Window w;
    if (!w.open()) return state.SkipWithError("the page did not load");
    const std::string payload = terrain_payload();
    for (auto _ : state) {
        if (!w.deliver(payload)) return state.SkipWithError("the page did not answer");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
    state.counters["payload_bytes"] = static_cast<double>(payload.size());
}
BENCHMARK(BM_DesktopTerrainEvent)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
