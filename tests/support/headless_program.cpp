/*
 * Runs the headless program for a test, talks to it over two loopback connections and ends it
 * again. The constructor spawns the child, takes port and token from its ready line, then opens a
 * client for commands and a stream for events; call() and collect() dereference these, so ready()
 * must hold first. collect() ties the two together: it waits for a step, posts a menu choice as a
 * marker and reads the stream until the marker's event arrives. exited_ records that the child has
 * been reaped, after which its process id is not signalled again.
 */
#include "support/headless_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <thread>

#include "support/headless_child.h"

namespace ferrovanta::testing {

using nlohmann::json;

HeadlessProgram::HeadlessProgram(const std::filesystem::path& data_dir, const WebServiceAddresses& web,
                                 const std::filesystem::path& working_dir, ConsolePipes* console) {
    auto child = spawn_headless_program(data_dir, web, working_dir, console);
    pid_ = child.pid;
    auto address = parse_ready_line(child.ready_line);
    // pid_ is already set, so the destructor still ends a child whose ready line did not parse.
    // client_ and events_ stay null, which makes ready() false.
    if (!address) return;
    port_ = address->port;
    token_ = address->token;
    client_ = std::make_unique<LoopbackClient>(port_);
    // From the program's first event on: the step pushes its first values
    // as soon as the page's listener is in place, which may be before the
    // stream is open.
    events_ = std::make_unique<EventStreamClient>(port_, token_, 0);
}

HeadlessProgram::~HeadlessProgram() {
    // The wait after the kill reaps the child, so it is gone by the time the destructor returns.
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool HeadlessProgram::ready() const { return events_ && events_->status() == 200; }

HttpReply HeadlessProgram::call(const std::string& method, const std::string& target, const std::string& body) {
    return client_->request(method, target, body, {{"X-Ferrovanta-Token", token_}});
}

HttpReply HeadlessProgram::invoke(const std::string& command, const std::string& args) {
    return call("POST", "/invoke/" + command, args);
}

json HeadlessProgram::shell_get(const std::string& what) {
    // With exceptions off, a body that is not JSON becomes a discarded value; title() and
    // await_step() check the type for that reason.
    return json::parse(call("GET", "/shell/" + what).body, nullptr, false);
}

json HeadlessProgram::read(const std::string& command, const std::string& args) {
    return json::parse(invoke(command, args).body, nullptr, false);
}

bool HeadlessProgram::await(const std::string& command, const json& expected) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (read(command) == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void HeadlessProgram::terminate() {
    if (pid_ > 0 && !exited_) ::kill(pid_, SIGTERM);
}

int HeadlessProgram::wait_exit(int timeout_ms) {
    int status = 0;
    // A time-out of 0 still checks once; 25 checks at 0, 10 and 20. Time is counted in sleeps, so
    // the real wait runs somewhat longer.
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            // A death by signal shows as 128 plus the signal's number, as in a shell: SIGTERM (15)
            // gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

bool is_step_value(const std::string& path) {
    return path == "stationStatus" || path == "trackPower" || path == "stationDetails" ||
           path == "missingLocomotives" || path == "autoSpeeds";
}

bool from_execution_step(const StreamEvent& e) {
    if (e.name != "project-update") return false;
    for (const char* path : {"stationStatus\"", "trackPower\"", "stationDetails\"", "missingLocomotives\"",
                             "autoSpeeds\"", "trains.entities.", "locomotives.entities."}) {
        // Compares the raw text, so the path must be the object's first key, written without
        // spaces. The closing quote makes the first five match as whole paths, while the two that
        // end in a dot match whatever lies below them.
        if (e.data.rfind(std::string("{\"path\":\"") + path, 0) == 0) return true;
    }
    return false;
}

void HeadlessProgram::await_step() {
    const auto steps = [&] {
        const json n = shell_get("steps");
        // Any other answer counts as 0, which cannot exceed `seen`, so the wait below goes on
        // until its limit.
        return n.is_number_unsigned() ? n.get<std::uint64_t>() : 0;
    };
    // Counted under the project lock, so a count past this one belongs to a
    // step that began after everything done so far.
    const std::uint64_t seen = steps();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (steps() <= seen) {
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "the execution step did not run";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<ProgramEvent> HeadlessProgram::events(const EventSummary& summary) { return collect(summary, false); }

std::vector<ProgramEvent> HeadlessProgram::all_events(const EventSummary& summary) {
    return collect(summary, true);
}

std::vector<ProgramEvent> HeadlessProgram::collect(const EventSummary& summary, bool keep_step_reports) {
    std::vector<ProgramEvent> out;
    // The step comes first, so that its reports are queued ahead of the menu event that closes the
    // batch.
    await_step();
    if (call("POST", "/shell/menu/about").status != 200) {
        ADD_FAILURE() << "the menu did not answer";
        return out;
    }
    std::map<std::string, json> pushed;  // the last value this batch gave each path
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        auto e = events_->next(1000);
        // A second without an event is not a failure yet; the 60 s limit decides that.
        if (!e) continue;
        if (e->name == "menu-about") return out;
        if (e->name == "log-message") continue;
        json data = json::parse(e->data, nullptr, false);
        if (e->name == "project-update") {
            const std::string path = data["path"];
            if (!keep_step_reports) {
                if (is_step_value(path)) continue;
                // What the step publishes again after a command.
                const bool republished = path.starts_with("trains.entities.") ||
                                         path.starts_with("locomotives.entities.") ||
                                         path.starts_with("infra.actuators.entities.");
                // Paths outside these three groups are reported even when the same value comes
                // twice.
                if (!republished) {
                    out.emplace_back(path, summary ? summary(path, data["value"]) : data["value"]);
                    continue;
                }
                // Full values are compared, before any summary shrinks them. If one path gets 1,
                // 1, 2, 1, the batch reports 1, 2, 1: a repeat of the latest value is dropped, a
                // return to an earlier one is kept.
                auto [at, fresh] = pushed.try_emplace(path, data["value"]);
                if (!fresh && at->second == data["value"]) continue;
                at->second = data["value"];
            }
            out.emplace_back(path, summary ? summary(path, data["value"]) : data["value"]);
        } else {
            out.emplace_back(e->name, std::move(data));
        }
    }
    ADD_FAILURE() << "the menu's event never came";
    return out;
}

std::string HeadlessProgram::edit_item(const std::string& id) {
    // The first item with this id decides. A missing one gives a text such as "no undo item", so a
    // test can tell it from a disabled one.
    for (const json& top : shell_get("menu"))
        for (const json& item : top["children"])
            if (item["id"] == id) return item["enabled"] ? item["label"].get<std::string>() : "";
    return "no " + id + " item";
}

std::string HeadlessProgram::undo_item() { return edit_item("undo"); }
std::string HeadlessProgram::redo_item() { return edit_item("redo"); }

std::string HeadlessProgram::title() {
    const json t = shell_get("title");
    // A reply that is no string is returned as its JSON text, so a failed comparison shows what
    // came instead.
    return t.is_string() ? t.get<std::string>() : t.dump();
}

}  // namespace ferrovanta::testing
