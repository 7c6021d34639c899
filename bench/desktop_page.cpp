// The desktop window on the large layout, as the program runs it: the desktop
// program's back end and window (under a display; scripts/bench runs it under
// xvfb-run), the page with its test hook. Two figures:
//   - start-up: the large layout is the first recent project, so the program
//     reopens it at start; from the window's opening until the page has read
//     the catalogue and the project and every track of the layout is drawn
//     (its frame carried out, not just sent);
//   - pushes: 2,000 train and locomotive pushes a second for 10 s, in steps
//     of 100 every 50 ms sent from a worker thread as the execution step
//     sends them; the web process's main thread's processor time per 100
//     pushes applied (all its work: script, layout, the view's frames), the
//     same thread's time over as long with no pushes, and the page's own
//     measure of the script that received and applied them.
// Prints the load average with each figure.
//
//   build/bench/bench/bench_desktop_page [layout.fvx]   (default build/bench/large_layout.fvx)
//
// In the test build (FERROVANTA_BENCH_SMOKE) it only checks that it starts.
// FERROVANTA_BENCH_VERBOSE=1 tells what it waits for while the page starts.
#include <dirent.h>
#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_setup/startup.h"
#include "app_setup/window_size.h"
#include "hosts/desktop/desktop_shell.h"
#include "shell/command_router.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

using namespace ferrovanta;
using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 2000;
constexpr int kSeconds = 10;
constexpr double kYardstickMsPer100 = 2.0;
constexpr double kStartupGoalMs = 1500.0;

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0;
    in >> one >> five;
    return fmt::format("load {:.1f}/{:.1f}", one, five);
}

std::string verdict(double value, double limit) {
    return value <= limit ? fmt::format("ok (<= {})", limit) : fmt::format("OVER (yardstick {})", limit);
}

void pump_once() {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void pump_for(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) pump_once();
}

// Processor time (ms) of one thread of a process, from /proc.
double thread_cpu_ms(pid_t pid, pid_t tid) {
    std::ifstream in(fmt::format("/proc/{}/task/{}/stat", pid, tid));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return NAN;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The web view's page process: our child named WebKitWebProcess.
pid_t web_process() {
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    pid_t found = 0;
    while (dirent* e = readdir(proc)) {
        pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream in(fmt::format("/proc/{}/stat", pid));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string name = text.substr(open + 1, close - open - 1);
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && name.starts_with("WebKitWebProces")) found = pid;
    }
    closedir(proc);
    return found;
}

struct Program {
    DesktopShell* shell = nullptr;
    CommandRouter* router = nullptr;

    // The script's value as JSON; null on failure.
    json eval(const std::string& script) {
        std::optional<Result<std::string>> result;
        shell->run_javascript(script, [&](Result<std::string> r) { result = std::move(r); });
        auto end = Clock::now() + std::chrono::seconds(60);
        while (!result && Clock::now() < end) pump_once();
        if (!result || !*result) return json();
        return json::parse(**result, nullptr, false);
    }

    json invoke(const std::string& command, const std::string& args = "{}") {
        std::optional<std::string> reply;
        std::atomic<bool> done{false};
        router->invoke(command, args, [&](bool ok, std::string value) {
            reply = ok ? std::move(value) : std::string("null");
            done = true;
        });
        auto end = Clock::now() + std::chrono::seconds(120);
        while (!done && Clock::now() < end) pump_once();
        return reply ? json::parse(*reply, nullptr, false) : json();
    }

    bool wait_for(const std::string& script, int timeout_ms) {
        auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        auto told = Clock::now();
        while (Clock::now() < end) {
            json seen = eval(script);
            if (seen == json(true)) return true;
            if (std::getenv("FERROVANTA_BENCH_VERBOSE") && Clock::now() - told > std::chrono::seconds(5)) {
                told = Clock::now();
                fmt::print(stderr, "waiting: {} -> {}\n", script.substr(0, 60), seen.dump());
            }
            pump_for(10);
        }
        return false;
    }
};

json shifted(json position, double shift) {
    if (position.is_object() && position.contains("abscissa"))
        position["abscissa"] = std::max(0.0, position["abscissa"].get<double>() + shift);
    return position;
}

// The pushes of step `step`: every locomotive and every train, each moved a
// few millimetres along its path; the first five locomotives change speed.
std::vector<std::string> step_pushes(int step, const json& locomotives, const json& trains) {
    const double shift = 5 * std::sin(step / 7.0);
    std::vector<std::string> out;
    int index = 0;
    for (const auto& loco : locomotives) {
        json value = loco;
        value["position"] = shifted(loco["position"], shift);
        if (index++ < 5) value["speed"] = value["target_speed"] = 20 + step % 40;
        out.push_back(json{{"path", fmt::format("locomotives.entities.{}", loco["id"].get<long long>())}, {"value", value}}.dump());
    }
    for (const auto& train : trains) {
        json value = train;
        value["front"] = shifted(train["front"], shift);
        for (auto& v : value["vehicles"]) v["position"] = shifted(v["position"], shift);
        out.push_back(json{{"path", fmt::format("trains.entities.{}", train["id"].get<long long>())}, {"value", value}}.dump());
    }
    return out;
}

int run(const fs::path& layout) {
    fs::path data = fs::temp_directory_path() / fmt::format("ferrovanta-bench-desktop-page-{}", ::getpid());
    fs::remove_all(data);
    fs::create_directories(data);
    ::setenv("FERROVANTA_DATA_DIR", data.c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    std::ofstream(data / "recent_projects.json") << json{{"paths", {fs::absolute(layout).string()}}}.dump();

    auto backend = Backend::start();
    if (!backend) {
        fmt::print(stderr, "the back end did not start: {}\n", backend.error());
        return 1;
    }
    int argc = 0;
    char** argv = nullptr;
    if (!init_desktop_toolkit(argc, argv)) {
        fmt::print("no display: run under xvfb-run\n");
        return 0;
    }
    DesktopOptions options{data, &(*backend)->router(), (*backend)->shared_log(), {}, "?test=1"};
    DesktopShell shell(options);
    if (!(*backend)->attach(shell)) return 1;
    Program p{&shell, &(*backend)->router()};

    // Start-up: the window opens, the set-up hook reopens the large layout.
    const auto opened_at = Clock::now();
    if (!shell.open_window()) return 1;
    (*backend)->setup(shell, WindowSizeArgs{});
    // The set-up reopens the project off the main thread.
    json tracks;
    for (auto end = Clock::now() + std::chrono::seconds(300); Clock::now() < end; pump_for(20)) {
        tracks = p.invoke("get_all_tracks");
        if (tracks.is_array() && !tracks.empty()) break;
    }
    if (!tracks.is_array() || tracks.empty()) {
        fmt::print(stderr, "the large layout was not reopened\n");
        return 1;
    }
    const std::string last_track = std::to_string(tracks.back().value("id", 0LL));
    const std::string ready_script = fmt::format(
        "performance.getEntriesByName('ferrovanta:startup-read').length > 0 && !!window.__ferrovantaTest && "
        "window.__ferrovantaTest.screenPoint({}, null, 0.5) !== null && window.__ferrovantaTest.tracksDrawn() !== null",
        last_track);
    if (!p.wait_for(ready_script, 600000)) {
        fmt::print(stderr, "the page did not show the large layout\n");
        return 1;
    }
    const double ready_ms = std::chrono::duration<double, std::milli>(Clock::now() - opened_at).count();
    json reads = p.eval(
        "performance.getEntriesByName('ferrovanta:startup-read').map((e) => [e.startTime, e.duration])");
    json drawn_at = p.eval("window.__ferrovantaTest.tracksDrawn()");
    fmt::print("desktop window, large layout ({} tracks), {}\n", tracks.size(), load_average());
    fmt::print("  start-up: page ready {:.0f} ms after the window opened  {}\n", ready_ms, verdict(ready_ms, kStartupGoalMs));
    if (reads.is_array())
        for (const auto& r : reads)
            fmt::print("    the start-up read (catalogue and project): from {:.0f} ms after the page began, {:.0f} ms\n",
                       r[0].get<double>(), r[1].get<double>());
    if (drawn_at.is_number())
        fmt::print("    the tracks' first full frame sent {:.0f} ms after the page began\n", drawn_at.get<double>());

    json locomotives = json::array(), trains = json::array();
    for (auto& loco : p.invoke("get_all_locomotives")) locomotives.push_back(loco);
    for (auto& train : p.invoke("get_all_trains"))
        if (train.value("status", "") != "OffNetwork") trains.push_back(train);
    const int per_step = static_cast<int>(locomotives.size() + trains.size());
    if (per_step == 0) return 1;

    const pid_t web = web_process();
    // Settled first: the first frames compile their shaders, and what the
    // start-up left to do runs out. Up to 60 s, until a second costs the
    // page's thread less than a fifth of a core.
    const auto settle_start = Clock::now();
    for (int i = 0; i < 60; ++i) {
        const double before_ms = thread_cpu_ms(web, web);
        pump_for(1000);
        if (thread_cpu_ms(web, web) - before_ms < 200) break;
    }
    fmt::print("  settled {:.0f} s after the page was ready\n",
               std::chrono::duration<double>(Clock::now() - settle_start).count());
    // The script of the animation frames (the view's drawing included: inside
    // the window the web view's drawing calls do their work in the script).
    p.eval("(() => { const raf = window.requestAnimationFrame.bind(window); window.__benchFrames = {ms: 0, n: 0};"
           " window.requestAnimationFrame = (cb) => raf((t) => { const s = performance.now();"
           " try { cb(t); } finally { window.__benchFrames.ms += performance.now() - s; window.__benchFrames.n += 1; } });"
           " return true; })()");
    const auto page_figures = [&] {
        return p.eval("(() => { const t = window.__ferrovantaTest; return {pushes: t.timings().pushes, "
                      "worker: t.streamWorker(), bridge: t.bridgeTimings ? t.bridgeTimings() : null, "
                      "frames: {...window.__benchFrames}}; })()");
    };

    // As long with nothing pushed: what the thread does anyway.
    const int total = kRate * kSeconds;
    double idle_before = thread_cpu_ms(web, web);
    pump_for(kSeconds * 1000);
    const double idle_ms = thread_cpu_ms(web, web) - idle_before;

    json before = page_figures();
    const double thread_before = thread_cpu_ms(web, web);
    std::atomic<bool> sending{true};
    std::atomic<int> sent{0};
    const auto start = Clock::now();
    std::thread sender([&] {
        for (int step = 0; sent < total; ++step) {
            auto due = start + std::chrono::microseconds(static_cast<long long>(1e6 * sent / kRate));
            std::this_thread::sleep_until(due);
            for (auto& push : step_pushes(step, locomotives, trains)) (void)shell.emit("project-update", std::move(push));
            sent += per_step;
        }
        sending = false;
    });
    while (sending) pump_once();
    sender.join();
    const double send_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const int first = before["pushes"].get<int>();
    int arrived = 0;
    const auto drain_end = Clock::now() + std::chrono::seconds(120);
    json after;
    while (Clock::now() < drain_end) {
        after = page_figures();
        arrived = after["pushes"].get<int>() - first;
        if (arrived >= sent) break;
        pump_for(250);
    }
    const double thread_ms = thread_cpu_ms(web, web) - thread_before;
    const double all_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double per100 = arrived / 100.0;
    fmt::print("  pushes ({} locomotives, {} trains), {}\n", locomotives.size(), trains.size(), load_average());
    fmt::print("    sent: {} in {:.1f} s; applied: {} of them after {:.1f} s\n", sent.load(), send_ms / 1000, arrived, all_ms / 1000);
    if (after["bridge"].is_object()) {
        const double script = (after["bridge"]["mainMs"].get<double>() - before["bridge"]["mainMs"].get<double>()) / per100;
        fmt::print("    main-thread script receiving and applying them, per 100 pushes: {:.3f} ms  {}\n", script,
                   verdict(script, kYardstickMsPer100));
    }
    const double frames_ms = after["frames"]["ms"].get<double>() - before["frames"]["ms"].get<double>();
    const int frames = after["frames"]["n"].get<int>() - before["frames"]["n"].get<int>();
    fmt::print("    the animation frames' script meanwhile (drawing included): {} frames, {:.3f} ms per 100 pushes\n", frames,
               frames_ms / per100);
    fmt::print("    the page's main thread, processor time per 100 pushes (all its work, the view's frames too): {:.3f} ms\n",
               thread_ms / per100);
    fmt::print("      the same thread over {} s with nothing pushed: {:.0f} ms ({:.3f} ms per 100 pushes' worth)\n", kSeconds,
               idle_ms, idle_ms * (kSeconds * 1000.0 / all_ms) / per100);
    if (after["worker"].is_object() && after["worker"]["messages"].get<int>() > before["worker"]["messages"].get<int>()) {
        const double worker = (after["worker"]["busyMs"].get<double>() - before["worker"]["busyMs"].get<double>()) / per100;
        fmt::print("      off the main thread, the stream worker's reading per 100 pushes: {:.3f} ms ({} messages to the page)\n",
                   worker, after["worker"]["messages"].get<int>() - before["worker"]["messages"].get<int>());
    }
    (*backend)->stop_workers();
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(data, ignored);
    // As the program ends: without tearing the window down under the workers.
    std::_Exit(arrived >= sent ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("FERROVANTA_BENCH_SMOKE")) {
        fmt::print("bench_desktop_page runs in the release build only (scripts/bench)\n");
        return 0;
    }
    fs::path layout = argc > 1 ? fs::path(argv[1]) : fs::path("build/bench/large_layout.fvx");
    if (!fs::exists(layout)) {
        fmt::print("no large layout at {}: run bench_large_layout_file first\n", layout.string());
        return 0;
    }
    ignore_terminal_signals();
    return run(layout);
}
