#pragma once
// ferrovanta-headless as the page meets it: commands over loopback HTTP, the
// event stream, the native menu and the window title, for tests that check a
// command's reply, the events it sends and what the shell shows afterwards.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/headless_child.h"
#include "support/loopback_http.h"

namespace ferrovanta::testing {

// The path of a "project-update" or the name of any other event, with its
// value; "log-message" events are left out.
using ProgramEvent = std::pair<std::string, nlohmann::json>;
// Shrinks a "project-update" value to what a test compares: (path, value).
using EventSummary = std::function<nlohmann::json(const std::string&, const nlohmann::json&)>;

// A "project-update" at a path only the execution step pushes: the station
// values and the automatic speeds.
bool is_step_value(const std::string& path);
// Whether a stream event may come from the execution step at its own pace
// (its values, and the trains it moved or first saw with their locomotives).
bool from_execution_step(const StreamEvent& e);

class HeadlessProgram {
public:
    // `web`: where the program finds the maker's web service (by default an
    // address where nothing listens); `working_dir`: the program's working
    // folder (by default the test's).
    // `console`: keep the program's console on pipes (else it reads /dev/null).
    explicit HeadlessProgram(const std::filesystem::path& data_dir, const WebServiceAddresses& web = {},
                             const std::filesystem::path& working_dir = {}, ConsolePipes* console = nullptr);
    ~HeadlessProgram();
    HeadlessProgram(const HeadlessProgram&) = delete;
    HeadlessProgram& operator=(const HeadlessProgram&) = delete;

    bool ready() const;

    HttpReply call(const std::string& method, const std::string& target, const std::string& body = "");
    HttpReply invoke(const std::string& command, const std::string& args = "{}");
    HttpReply invoke(const std::string& command, const nlohmann::json& args) { return invoke(command, args.dump()); }
    // A literal is the arguments' text, not a JSON string.
    HttpReply invoke(const std::string& command, const char* args) { return invoke(command, std::string(args)); }
    nlohmann::json shell_get(const std::string& what);
    // The command's reply as JSON (discarded when it is not JSON).
    nlohmann::json read(const std::string& command, const std::string& args = "{}");
    // Asks `command` until its reply is `expected` (really, up to 30 s).
    bool await(const std::string& command, const nlohmann::json& expected);

    pid_t pid() const { return pid_; }
    // Where the program listens, for a test's own event stream.
    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    // The exit code, or -1 when the process still runs after `timeout_ms`.
    int wait_exit(int timeout_ms);
    // Asks the program to end as a session's end would.
    void terminate();

    // The events delivered since the last call, once the execution step has
    // run after everything before the call. A menu choice's event goes
    // through the same queue as the project's reports, so once it arrives
    // everything sent before it has arrived too. A summary, when given,
    // replaces each "project-update" value.
    //
    // The step's own values are left out (station values, automatic speeds),
    // and so is a train, locomotive or actuator pushed again with the value
    // this batch already gave it: the step publishes again what a command
    // just pushed, and the page, which stores each value at its path, sees
    // no change.
    std::vector<ProgramEvent> events(const EventSummary& summary = {});
    // The same, with every report of the step kept.
    std::vector<ProgramEvent> all_events(const EventSummary& summary = {});
    // Waits until the execution step has run after everything so far.
    void await_step();

    // The Undo item's label, or "" when it is disabled.
    std::string undo_item();
    std::string redo_item();
    std::string title();

private:
    std::string edit_item(const std::string& id);
    std::vector<ProgramEvent> collect(const EventSummary& summary, bool keep_step_reports);

    pid_t pid_ = -1;
    bool exited_ = false;
    std::uint16_t port_ = 0;
    std::string token_;
    std::unique_ptr<LoopbackClient> client_;
    std::unique_ptr<EventStreamClient> events_;
};

}  // namespace ferrovanta::testing
