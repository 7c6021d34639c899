// Resident memory of the real ferrovanta-headless process through a session
// on the large layout (5,000 pieces, 200 blocks, 400 sensors, 50 trains, a
// 300 x 200 terrain): after loading it over POST /invoke/load_project, after
// 50 edits, after 50 undos, after 50 redos and after loading it a second time,
// each read from /proc/<pid>/status (VmRSS) once the process has settled.
//
// Each figure is set beside the project and its history: the process's
// resident size after the first load plus the bytes the history holds at that
// point (the same steps replayed here on the same file). Yardstick: <= 1.5x.
//
// With FERROVANTA_BENCH_SMOKE set, a small layout and a few edits. Usage:
// bench_headless_memory [--host PATH]; by default the host beside the
// benchmarks' folder (build/<preset>/ferrovanta-headless), or the one named by
// FERROVANTA_HEADLESS.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "commands/track_edits.h"
#include "common/allocator.h"
#include "project/history.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "support/large_layout.h"
#include "support/loopback_http.h"

namespace {

namespace fs = std::filesystem;
using namespace ferrovanta;
using SteadyClock = std::chrono::steady_clock;

struct Host {
    pid_t pid = -1;
    std::uint16_t port = 0;
    std::string token;
};

// Started as the tests start it: ports of its own choosing, its own data
// folder, the web service pointed at nothing, no console, no proxy.
std::optional<Host> start_host(const fs::path& exe, const fs::path& data_dir) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    Host host;
    host.pid = ::fork();
    if (host.pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(::open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
        ::setenv("FERROVANTA_DATA_DIR", data_dir.c_str(), 1);
        ::setenv("FERROVANTA_FEEDBACK_ENDPOINT", "http://127.0.0.1:9/api/feedback.php", 1);
        ::setenv("FERROVANTA_FEEDBACK_CONTACT", "support@example.invalid", 1);
        ::setenv("FERROVANTA_UPDATE_URL", "http://127.0.0.1:9/latest.json", 1);
        for (const char* proxy : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
            ::unsetenv(proxy);
        ::execl(exe.c_str(), exe.c_str(), "--port", "0", "--sensor-node-port", "0", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    if (host.pid < 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // "listening http://127.0.0.1:<port> token=<token>"
    constexpr std::string_view prefix = "listening http://127.0.0.1:";
    const auto token_at = line.find(" token=");
    if (!line.starts_with(prefix) || token_at == std::string::npos) {
        std::fprintf(stderr, "the host did not start: %s\n", line.c_str());
        ::kill(host.pid, SIGKILL);
        ::waitpid(host.pid, nullptr, 0);
        return std::nullopt;
    }
    host.port = static_cast<std::uint16_t>(std::stoul(line.substr(prefix.size(), token_at - prefix.size())));
    host.token = line.substr(token_at + 7);
    return host;
}

// A line of /proc/<pid>/status ("VmRSS", "VmHWM") in bytes; 0 when it cannot be read.
std::size_t status_bytes(pid_t pid, std::string_view key = "VmRSS") {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
            return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10) * 1024;
    }
    return 0;
}
std::size_t resident_bytes(pid_t pid) { return status_bytes(pid); }

// The resident size once the host is done with the last step: the old project
// is freed and memory handed back on threads of their own, after the reply
// and a quiet moment. Read until it has not moved by more than 1 % for that
// moment and half a second more (10 s at most).
std::size_t settled_resident_bytes(pid_t pid) {
    const auto end = SteadyClock::now() + std::chrono::seconds(10);
    const auto quiet = kQuietBeforeMemoryReturn + std::chrono::milliseconds(500);
    std::size_t last = resident_bytes(pid);
    auto stable_since = SteadyClock::now();
    while (SteadyClock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::size_t now = resident_bytes(pid);
        const std::size_t diff = now > last ? now - last : last - now;
        if (diff * 100 > last) {
            last = now;
            stable_since = SteadyClock::now();
        } else if (SteadyClock::now() - stable_since >= quiet) {
            return now;
        }
    }
    return last;
}

std::size_t history_bytes(SharedProject& shared) {
    return shared.with([](Project& p) {
        std::size_t n = 0;
        for (const auto* stack : {&p.undo_stack, &p.redo_stack}) {
            for (const HistoryEntry& e : *stack) n += e.snapshot.held_bytes() + e.label.capacity();
        }
        return n;
    });
}

double mb(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

fs::path default_host() {
    if (const char* named = std::getenv("FERROVANTA_HEADLESS")) return named;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return self.parent_path().parent_path() / "ferrovanta-headless";
}

}  // namespace

int main(int argc, char** argv) {
    fs::path exe = default_host();
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--host") exe = argv[++i];
    }
    const bool smoke = std::getenv("FERROVANTA_BENCH_SMOKE") != nullptr;
    const int steps = smoke ? 3 : 50;
    bench::LargeLayoutSize size;
    if (smoke) size = {.tracks = 200, .blocks = 10, .sensors = 20, .actuators = 20, .trains = 3,
                       .terrain_cols = 30, .terrain_rows = 20};

    const fs::path dir = fs::temp_directory_path() / fmt::format("ferrovanta-bench-memory-{}", ::getpid());
    fs::create_directories(dir / "data");
    const fs::path file = dir / "large_layout.fvx";
    {
        const Project layout = bench::make_large_layout(size);
        std::string text;
        if (!write_project_json_pretty(layout, text)) return std::fprintf(stderr, "cannot write the layout\n"), 1;
        std::ofstream(file, std::ios::binary) << text;
        std::printf("layout: %u pieces, %zu bytes of project file; %d steps of each kind\n", size.tracks,
                    text.size(), steps);
    }

    // The same steps on the same file, here, for the bytes the history holds.
    auto replica_read = read_project_file(file.string());
    if (!replica_read) return std::fprintf(stderr, "cannot read the layout: %s\n", replica_read.error().c_str()), 1;
    SharedProject replica(std::move(*replica_read));
    Services services;
    std::vector<std::pair<TrackID, Point>> moves;
    replica.with([&](Project& p) {
        for (const auto& [id, track] : p.infra.tracks.sorted()) {
            if (moves.size() == static_cast<std::size_t>(steps)) break;
            moves.emplace_back(id, Point{track->position.x + 1.0, track->position.y + 1.0});
        }
    });

    auto host = start_host(exe, dir / "data");
    if (!host) return 1;
    int failures = 0;
    {
        testing::LoopbackClient client(host->port);
        std::vector<double> times;  // ms of each request of the current phase
        auto invoke = [&](const std::string& command, const std::string& args) {
            const auto start = SteadyClock::now();
            const auto reply =
                client.request("POST", "/invoke/" + command, args, {{"X-Ferrovanta-Token", host->token}});
            times.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
            if (reply.status != 200) {
                std::fprintf(stderr, "%s: status %d %s\n", command.c_str(), reply.status, reply.body.c_str());
                ++failures;
            }
            return reply;
        };
        const std::string load_args = fmt::format(R"({{"path":"{}"}})", file.string());

        std::printf("%-16s %10s %12s %14s %8s %12s %10s\n", "after", "VmRSS MB", "history MB", "project+hist", "ratio",
                    "median ms", "peak MB");
        std::size_t project_rss = 0;
        auto report = [&](const char* what) {
            const std::size_t rss = settled_resident_bytes(host->pid);
            if (project_rss == 0) project_rss = rss;
            const std::size_t history = history_bytes(replica);
            const std::size_t base = project_rss + history;
            std::sort(times.begin(), times.end());
            const double median = times.empty() ? 0.0 : times[times.size() / 2];
            times.clear();
            std::printf("%-16s %10.1f %12.1f %14.1f %7.2fx %12.1f %10.1f\n", what, mb(rss), mb(history), mb(base),
                        static_cast<double>(rss) / static_cast<double>(base), median,
                        mb(status_bytes(host->pid, "VmHWM")));
            std::fflush(stdout);
        };
        std::printf("(start: %.1f MB resident)\n", mb(settled_resident_bytes(host->pid)));

        invoke("load_project", load_args);
        report("load");

        for (const auto& [id, position] : moves) {
            invoke("update_track_instance",
                   fmt::format(R"({{"id":{},"position":{{"x":{},"y":{}}},"rotation":15}})", id.value, position.x,
                               position.y));
        }
        for (const auto& move : moves)
            replica.with([&](Project& p) { (void)update_track_instance(p, move.first, move.second, 15.0); });
        report(fmt::format("{} edits", moves.size()).c_str());

        for (int i = 0; i < steps; ++i) {
            if (invoke("undo", "{}").body != "true") ++failures;
        }
        for (int i = 0; i < steps; ++i) (void)undo(services.neighbours(), replica);
        report(fmt::format("{} undos", steps).c_str());

        for (int i = 0; i < steps; ++i) {
            if (invoke("redo", "{}").body != "true") ++failures;
        }
        for (int i = 0; i < steps; ++i) (void)redo(services.neighbours(), replica);
        report(fmt::format("{} redos", steps).c_str());

        invoke("load_project", load_args);
        replica.with([](Project& p) {
            p.undo_stack.clear();
            p.redo_stack.clear();
        });
        report("second load");
        std::printf("load average: %s\n", load_average().c_str());
    }
    ::kill(host->pid, SIGKILL);
    ::waitpid(host->pid, nullptr, 0);
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (failures) std::fprintf(stderr, "%d requests failed\n", failures);
    return failures ? 1 : 0;
}
