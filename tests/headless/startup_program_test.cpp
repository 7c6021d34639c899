// The headless program's start-up, run as a process with a fresh data folder:
// the log order, the title and menu, the reopen of the last project, and the
// close protocol ending the process.
#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/files.h"
#include "support/headless_program.h"
#include "support/loopback_http.h"
#include "support/page_reads.h"
#include "support/temp_dir.h"

namespace ferrovanta::startup_program_test {
namespace {

using nlohmann::json;
using testing::EventStreamClient;
using testing::StreamEvent;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// A project whose two tracks name pieces the catalogue does not have: the
// load drops them and leaves the project dirty.
constexpr const char* kUnknownPiecesProject =
    R"({"locomotives":{"next_id":0,"entities":{}},"mode":"Simulation","infra":{"tracks":{"next_id":10,"entities":{)"
    R"("4":{"id":4,"vendor":"Peco","reference":"FOUR","position":{"x":0,"y":0},"rotation":0,"active_path_id":0,"port_offsets":{}},)"
    R"("9":{"id":9,"vendor":"Peco","reference":"NINE","position":{"x":0,"y":0},"rotation":0,"active_path_id":0,"port_offsets":{}})"
    R"(}}}})";

// Every event since the start, the first one named `name`.
std::optional<StreamEvent> event_named(const testing::HeadlessProgram& program, const std::string& name,
                                       int timeout_ms = 30000) {
    // The final 0 asks for the stream from its beginning, so an event sent before this call is
    // still found. Each call opens its own stream and takes nothing away from another.
    EventStreamClient events(program.port(), program.token(), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        // Short waits let the loop look at the deadline between events. Events with other names
        // are dropped.
        auto e = events.next(200);
        if (e && e->name == name) return e;
    }
    return std::nullopt;
}

TEST(StartupProgram, FirstStartLogsInOrderAndShowsTheUntitledProject) {
    TempDir data;
    testing::HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());

    const json history = program.read("get_log_history");
    // Checked before any indexing, and the log is printed when it does not fit.
    ASSERT_TRUE(history.is_array() && history.size() >= 3) << history.dump();
    EXPECT_EQ(history[0]["id"], 1);
    // This entry carries its text in "message" and has an empty key; the entries looked up below
    // are identified by key.
    EXPECT_EQ(history[0]["key"], "");
    EXPECT_EQ(history[0]["message"], "Application starting...");
    EXPECT_EQ(history[0]["source"], "Main");
    EXPECT_EQ(history[0]["severity"], "Info");
    std::vector<std::string> keys;
    // Keeps the position of each entry, so an index found in `keys` is also valid in `history`.
    for (const auto& entry : history) keys.push_back(entry["key"].get<std::string>());
    const auto zeno = std::find(keys.begin(), keys.end(), "log.zeno.starting");
    const auto started = std::find(keys.begin(), keys.end(), "log.system.started");
    ASSERT_NE(zeno, keys.end());
    ASSERT_NE(started, keys.end());
    // Both iterators point into the same vector, so comparing them compares the order of the
    // entries.
    EXPECT_LT(zeno, started) << "the sensor-node server starts before the shell";
    // Listening on the port the system picked.
    ASSERT_EQ(*(zeno + 1), "log.zeno.listener_started");
    // Turns the iterator back into an index: with the starting entry at 1, this reads history[2].
    const json& listening = history[zeno + 1 - keys.begin()];
    EXPECT_EQ(listening["source"], "ZENO");
    // The port is a string in the parameters. "0" would be the request for a free port, not the
    // port obtained.
    EXPECT_NE(listening["params"]["port"], "0");

    EXPECT_EQ(program.shell_get("title"), "Ferrovanta - Untitled");
    EXPECT_TRUE(fs::is_directory(data.path()));
    EXPECT_EQ(program.read("is_project_dirty"), false);
}

// The page's full read against the start-up project, in the page's order.
TEST(StartupProgram, ThePagesFullReadAnswersEveryRead) {
    TempDir data;
    testing::HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());
    const auto names = testing::page_full_read_commands();
    // A read added to or removed from the page's list needs this number changed with it.
    ASSERT_EQ(names.size(), 28u);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // Each read gets an empty object, so a command in this list has to work without arguments.
        auto reply = program.call("POST", "/invoke/" + name, "{}");
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_FALSE(json::parse(reply.body, nullptr, false).is_discarded()) << reply.body;
    }
    EXPECT_EQ(program.read("get_all_tracks"), json::array());
    EXPECT_EQ(program.read("get_hardware_config")["command_stations"][0]["id"], "z21");
}

TEST(StartupProgram, ReopensTheMostRecentProjectDirtyWithItsDroppedTracksLogged) {
    TempDir data;
    const fs::path project = data / "layout one.fvx";
    // Both files have to be there before the program starts, since the reopen is part of the
    // start-up.
    write_file(project, kUnknownPiecesProject);
    write_file(data / "recent_projects.json",
               json{{"paths", {project.string(), (data / "other.fvx").string()}}}.dump());
    testing::HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());

    EXPECT_TRUE(event_named(program, "project-loaded"));
    // The "*" comes from the load itself: without the two dropped tracks the project differs from
    // its file.
    EXPECT_EQ(program.shell_get("title"), "Ferrovanta - layout one.fvx*");
    EXPECT_EQ(program.read("is_project_dirty"), true);

    const json history = program.read("get_log_history");
    std::vector<std::string> keys;
    for (const auto& entry : history) keys.push_back(entry["key"].get<std::string>());
    const auto first_skip = std::find(keys.begin(), keys.end(), "log.project.unknown_track_ref");
    ASSERT_NE(first_skip, keys.end());
    // Two tracks are dropped, so two entries stand next to each other, both ahead of the one that
    // reports the reopen.
    EXPECT_EQ(*(first_skip + 1), "log.project.unknown_track_ref");
    const auto reopened = std::find(keys.begin(), keys.end(), "log.project.auto_reopened");
    ASSERT_NE(reopened, keys.end());
    EXPECT_LT(first_skip, reopened);
    EXPECT_EQ(history[reopened - keys.begin()]["params"]["path"], project.string());

    // The recent list is shown as read, the reopen neither reorders nor saves it.
    const json menu = program.shell_get("menu");
    // other.fvx was never created, yet it must still be offered. The menu is searched as text, so
    // the item's place in it does not matter.
    EXPECT_NE(menu.dump().find("recent:" + (data / "other.fvx").string()), std::string::npos);
}

TEST(StartupProgram, AFailedReopenIsLoggedAndKeepsTheStartUpProject) {
    TempDir data;
    const fs::path missing = data / "gone.fvx";
    write_file(data / "recent_projects.json", json{{"paths", {missing.string()}}}.dump());
    testing::HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());

    const json history = program.read("get_log_history");
    // Counted instead of stopping at the first match, so a failure logged twice is noticed.
    int failures = 0;
    for (const auto& entry : history) {
        EXPECT_NE(entry["key"], "log.project.auto_reopened");
        if (entry["key"] != "log.project.auto_reopen_failed") continue;
        ++failures;
        EXPECT_EQ(entry["severity"], "Error");
        EXPECT_EQ(entry["source"], "System");
        EXPECT_EQ(entry["params"]["path"], missing.string());
        EXPECT_FALSE(entry["params"]["error"].get<std::string>().empty());
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(program.shell_get("title"), "Ferrovanta - Untitled");
    EXPECT_EQ(program.read("is_project_dirty"), false);

    // The page is told once, with the path as listed and the load's error.
    const json error = program.read("get_auto_reopen_error");
    // The reply is a pair, the path and then the error text, and its size is checked before it is
    // indexed.
    ASSERT_TRUE(error.is_array() && error.size() == 2) << error.dump();
    EXPECT_EQ(error[0], missing.string());
    for (const auto& entry : history) {
        if (entry["key"] == "log.project.auto_reopen_failed") {
            // The page and the log must give the same text for the one failure.
            EXPECT_EQ(entry["params"]["error"], error[1]);
        }
    }
    // The read above used the error up, so asking again gives null.
    EXPECT_EQ(program.read("get_auto_reopen_error"), nullptr);
}

TEST(StartupProgram, TheMenuFollowsTheLanguageAndSendsItsEvents) {
    TempDir data;
    testing::HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());
    // Fetches the menu anew on each call, so the same lambda shows the labels before and after the
    // language changes.
    auto labels = [&] {
        std::vector<std::string> top;
        for (const auto& menu : program.shell_get("menu")) top.push_back(menu["label"].get<std::string>());
        return top;
    };
    EXPECT_EQ(labels(), (std::vector<std::string>{"File", "Edit", "View", "Help"}));
    // The odd capitals are deliberate: the language must be recognised whatever the case of its
    // letters.
    EXPECT_EQ(program.read("set_locale", R"({"lang":"FR-fr"})"), nullptr);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Fichier", "Édition", "Affichage", "Aide"}));
    EXPECT_EQ(program.shell_get("title"), "Ferrovanta - Sans titre");

    EXPECT_EQ(program.call("POST", "/shell/menu/about").status, 200);
    EXPECT_TRUE(event_named(program, "menu-about"));
    EXPECT_EQ(program.call("POST", "/shell/menu/toggle_console").status, 200);
    const auto toggled = event_named(program, "toggle-console");
    ASSERT_TRUE(toggled);
    // The event carries the new state, and the first toggle after a start reports false.
    EXPECT_EQ(toggled->data, "false");
}

TEST(StartupProgram, DirtyCloseUnansweredByThePageAsksInANativeBox) {
    TempDir data;
    const fs::path project = data / "dirty.fvx";
    // Loading this project leaves it dirty, so the test needs no edit before it closes.
    write_file(project, kUnknownPiecesProject);
    write_file(data / "recent_projects.json", json{{"paths", {project.string()}}}.dump());
    testing::HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());
    ASSERT_EQ(program.read("is_project_dirty"), true);

    program.call("POST", "/shell/close");
    auto request = event_named(program, "request-close");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->data, "1");
    // With no time to wait, -1 means that the process is still running.
    EXPECT_EQ(program.wait_exit(0), -1) << "a dirty close is held back";

    json dialogs;
    // The box comes after the close watchdog: poll for it with a generous ceiling.
    for (int i = 0; i < 600 && !(dialogs.is_array() && !dialogs.empty()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dialogs = program.shell_get("dialogs");
    }
    ASSERT_TRUE(dialogs.is_array() && dialogs.size() == 1) << dialogs.dump();
    EXPECT_EQ(dialogs[0].dump().find("You have unsaved changes") != std::string::npos, true) << dialogs.dump();

    // The answer names the box by the id it was listed with. Answering true lets the held close go
    // on, and the process must then end with code 0.
    program.call("POST", "/shell/dialogs/answer", json{{"id", dialogs[0]["id"]}, {"answer", true}}.dump());
    EXPECT_EQ(program.wait_exit(30000), 0);
}

}  // namespace
}  // namespace ferrovanta::startup_program_test
