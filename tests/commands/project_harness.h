/*
 * Lets a test send a command by name and see its whole effect without a real window. The
 * constructor points the data folder into a temporary directory, files the states with the fake
 * shell and registers the commands; call() then runs one command and hands back its outcome as a
 * Reply. The fixture keeps its own pointers to the states it filed, so a test can prepare them
 * before a call and inspect them after it. The free helpers build project file texts, expected
 * titles and expected replies.
 */
#pragma once
// A back end in miniature for the project and recovery commands: a FakeShell
// with the managed project, recent projects, autosave state and locale, a data
// folder of its own, and services with the program's host (the page's
// listener, the title, the menu, the recent list, the autosave copy).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/app_neighbours.h"
#include "app_setup/app_state.h"
#include "commands/dispatcher.h"
#include "commands/project.h"
#include "commands/recovery.h"
#include "i18n/translate.h"
#include "autosave/autosave.h"
#include "recent_projects/recent_projects.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "services/shell_host.h"
#include "shell/fake_shell.h"
#include "shell/native_texts.h"
#include "shell/task_runtime.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace ferrovanta::testing {

inline std::string project_text(const Project& project) {
    std::string text;
    EXPECT_TRUE(write_project_json_pretty(project, text));
    return text;
}

// The file text of a new project with another name.
inline std::string named_project_text(const std::string& name) {
    Project p = create_default_project();
    p.metadata.name = name;
    return project_text(p);
}

// A dirty project carries a star straight after its name, so title_of("a.fvx", true) ends in " -
// a.fvx*".
inline std::string title_of(const std::string& name, bool dirty) {
    return translate(kEnglish, "window.title") + " - " + name + (dirty ? "*" : "");
}

struct Reply {
    bool ok = false;
    std::string value;
    bool operator==(const Reply&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Reply
// for failed comparisons to print readable text.
inline void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok ? "ok " : "error ") << r.value; }
inline Reply ok(std::string v) { return {true, std::move(v)}; }
inline Reply error(std::string v) { return {false, std::move(v)}; }

class ProjectCommandHarness : public ::testing::Test {
protected:
    // The members exist before this body runs: autosave_ already holds its path, and only the
    // folder on disk is still to be made, together with the data folder above it.
    ProjectCommandHarness() {
        ::setenv("FERROVANTA_DATA_DIR", data_dir().c_str(), 1);
        std::filesystem::create_directories(autosave_->folder());
        shell_.states().manage(shared_);
        shell_.states().manage(recents_);
        shell_.states().manage(autosave_);
        shell_.states().manage(locale_);
        shell_.states().manage(reopen_error_);
        register_project_commands(dispatcher_);
        register_recovery_commands(dispatcher_);
    }

    // The placeholder survives if the callback never runs, so a silent command fails the
    // comparison in the test. Pending shell tasks run before the return, which lets the caller
    // check titles, menus and events at once.
    Reply call(std::string_view name, std::string args = "{}") {
        Reply reply{false, "<no reply>"};
        EXPECT_TRUE(dispatcher_.invoke(name, std::move(args), [&](bool ok, std::string value) {
            reply = {ok, std::move(value)};
        }));
        shell_.run_pending();
        return reply;
    }

    std::filesystem::path data_dir() const { return dir_ / "data"; }
    std::filesystem::path file(const std::string& name) const { return dir_ / name; }
    std::vector<std::string> menu_recent_ids() const {
        std::vector<std::string> ids;
        auto menu = shell_.menu();
        if (!menu) return ids;
        collect_recent(*menu, ids);
        return ids;
    }
    std::vector<std::string> event_names() const {
        std::vector<std::string> names;
        for (const auto& e : shell_.events()) names.push_back(e.name);
        return names;
    }

    // Declaration order matters here: autosave_ takes its path from dir_, services_ needs shell_,
    // and dispatcher_ refers to the shell, the runtime and the services, so it comes last.
    TempDir dir_;
    FakeShell shell_;
    std::shared_ptr<SharedProject> shared_ = std::make_shared<SharedProject>();
    std::shared_ptr<RecentProjects> recents_ = std::make_shared<RecentProjects>();
    std::shared_ptr<AutosaveState> autosave_ = std::make_shared<AutosaveState>(dir_ / "data" / "autosave");
    std::shared_ptr<SharedLocale> locale_ = std::make_shared<SharedLocale>();
    std::shared_ptr<AutoReopenError> reopen_error_ = std::make_shared<AutoReopenError>();
    Services services_{std::make_shared<AppNeighbours>(), std::make_shared<ShellHost>(shell_)};
    TaskRuntime runtime_{1, 1};
    CommandDispatcher dispatcher_{shell_, runtime_, services_};

private:
    // Walks the menu depth first, so ids come out in menu order. Searching from position 0 accepts
    // the prefix only at the start of an id.
    static void collect_recent(const MenuModel& items, std::vector<std::string>& ids) {
        for (const auto& item : items) {
            if (item.id.rfind("recent:", 0) == 0) ids.push_back(item.id);
            collect_recent(item.children, ids);
        }
    }
};

}  // namespace ferrovanta::testing
