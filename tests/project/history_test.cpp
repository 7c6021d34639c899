// Undo and redo by snapshots: the bound of the stack, the labels the Edit menu
// shows, what a restore takes from the snapshot and what it keeps, and the
// path of a snapshot that does not read back.

#include "project/history.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "i18n/translate.h"
#include "logger/logger.h"
#include "menu/menu.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "services/shell_host.h"
#include "project_test_support.h"
#include "shell/fake_shell.h"
#include "shell/native_texts.h"

namespace ferrovanta::history_test {
namespace {

using testing::compact_text;
using testing::dec;
using testing::RecordingNeighbours;

class History : public ::testing::Test {
protected:
    void SetUp() override {
        neighbours = std::make_shared<RecordingNeighbours>();
        services.emplace(neighbours, std::make_shared<ShellHost>(shell));
        shell.set_menu(app_menu_model({}));
        refresh_host(*services, shared);  // as the start-up does
    }

    // An editing command as the real ones do it: push, change, dirty; then
    // the host's refresh that follows every command.
    void edit(std::string_view label, std::string name) {
        {
            auto project = shared.lock();
            push_undo_snapshot(*project, label);
            project->metadata.name = std::move(name);
            project->dirty = true;
        }
        refresh_host(*services, shared);
    }
    // The undo and redo commands: the step, then the refresh.
    bool undo() {
        const bool taken = ferrovanta::undo(*neighbours, shared);
        refresh_host(*services, shared);
        return taken;
    }
    bool redo() {
        const bool taken = ferrovanta::redo(*neighbours, shared);
        refresh_host(*services, shared);
        return taken;
    }
    std::string name() { return shared.lock()->metadata.name; }
    std::string item(const char* id) const {
        const MenuModel menu = *shell.menu();
        const MenuItem* i = find_menu_item(menu, id);
        return i->label + (i->enabled ? "" : " (disabled)");
    }

    FakeShell shell;
    std::shared_ptr<RecordingNeighbours> neighbours;
    std::optional<Services> services;
    SharedProject shared;  // its stations log to the neighbours: it goes first
};

TEST_F(History, KeepsTheLastFiftyStepsAndWalksThemBothWays) {
    for (int i = 1; i <= 51; ++i) edit("history.add_track", "edit " + dec(i));
    EXPECT_EQ(shared.lock()->undo_stack.size(), kUndoLimit);

    for (int i = 0; i < 50; ++i) ASSERT_TRUE(undo()) << i;
    EXPECT_EQ(name(), "edit 1");  // the state before the first edit is gone
    EXPECT_FALSE(undo());
    EXPECT_EQ(shared.lock()->redo_stack.size(), 50u);

    for (int i = 0; i < 50; ++i) ASSERT_TRUE(redo()) << i;
    EXPECT_EQ(name(), "edit 51");
    EXPECT_FALSE(redo());
    EXPECT_EQ(shared.lock()->undo_stack.size(), 50u);
}

// Only a stack's newest entry is held as text; each step still brings back
// exactly the state it recorded, both ways.
TEST_F(History, OlderStepsAreHeldEncodedAndComeBackExactly) {
    std::vector<std::string> states;
    for (int i = 1; i <= 4; ++i) {
        states.push_back(compact_text(shared.lock().get()));
        edit("history.add_track", "edit " + dec(i));
    }
    states.push_back(compact_text(shared.lock().get()));
    auto encoded_below_top = [&](const std::vector<HistoryEntry>& stack) {
        for (std::size_t i = 0; i < stack.size(); ++i)
            EXPECT_EQ(stack[i].snapshot.is_plain(), i + 1 == stack.size()) << i;
    };
    encoded_below_top(shared.lock()->undo_stack);

    for (int i = 3; i >= 0; --i) {
        ASSERT_TRUE(undo());
        EXPECT_EQ(compact_text(shared.lock().get()), states[i]);
    }
    encoded_below_top(shared.lock()->redo_stack);
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(redo());
        EXPECT_EQ(compact_text(shared.lock().get()), states[i]);
    }
    ASSERT_TRUE(undo());
    EXPECT_EQ(compact_text(shared.lock().get()), states[1]);
    for (int i = 2; i <= 4; ++i) {
        ASSERT_TRUE(redo());
        EXPECT_EQ(compact_text(shared.lock().get()), states[i]);
    }
    EXPECT_FALSE(redo());
}

TEST_F(History, TheEditMenuNamesTheStepsOnBothStacks) {
    struct Step {
        const char* action;  // "push <label>", "undo", "redo"
        bool taken;          // the reply of undo and redo
        const char* undo_item;
        const char* redo_item;
    };
    const Step steps[] = {
        {"push history.add_track", true, "Undo Add Track", "Redo (disabled)"},
        {"push history.delete_track", true, "Undo Delete Track", "Redo (disabled)"},
        {"undo", true, "Undo Add Track", "Redo Delete Track"},
        {"undo", true, "Undo (disabled)", "Redo Add Track"},
        {"undo", false, "Undo (disabled)", "Redo Add Track"},
        {"redo", true, "Undo Add Track", "Redo Delete Track"},
        // A new edit forgets what could be redone.
        {"push history.move_track", true, "Undo Move Track", "Redo (disabled)"},
        {"redo", false, "Undo Move Track", "Redo (disabled)"},
    };
    for (const auto& s : steps) {
        const std::string action = s.action;
        if (action.starts_with("push ")) edit(action.substr(5), action);
        else if (action == "undo") EXPECT_EQ(undo(), s.taken) << action;
        else EXPECT_EQ(redo(), s.taken) << action;
        EXPECT_EQ(item("undo"), s.undo_item) << action;
        EXPECT_EQ(item("redo"), s.redo_item) << action;
    }
    EXPECT_TRUE(shared.lock()->redo_stack.empty());

    // Later refreshes follow the language.
    shell.states().manage(std::make_shared<SharedLocale>(kFrench));
    EXPECT_TRUE(undo());
    EXPECT_EQ(item("redo"), "R\xC3\xA9tablir le d\xC3\xA9placement de la voie");
}

TEST_F(History, AnEmptyStackChangesNothing) {
    const int titles = shell.title_changes();
    const MenuModel menu = *shell.menu();
    EXPECT_FALSE(undo());
    EXPECT_FALSE(redo());
    EXPECT_FALSE(shared.lock()->dirty);
    EXPECT_EQ(shell.title_changes(), titles);
    EXPECT_EQ(*shell.menu(), menu);
    EXPECT_TRUE(neighbours->calls().empty());
}

TEST_F(History, UndoAfterASaveMarksTheProjectDirtyAndTheTitleShowsIt) {
    edit("history.update_project_settings", "Harbour");
    {
        auto project = shared.lock();  // a save
        project->file_path = "/layouts/harbour.fvx";
        project->dirty = false;
    }
    refresh_host(*services, shared);
    EXPECT_EQ(shell.title(), "Ferrovanta - harbour.fvx");
    ASSERT_TRUE(undo());
    EXPECT_TRUE(shared.lock()->dirty);
    EXPECT_EQ(shell.title(), "Ferrovanta - harbour.fvx*");
    EXPECT_EQ(shared.lock()->file_path, "/layouts/harbour.fvx");  // the path is not in a snapshot
}

TEST_F(History, RestoreTakesTheSavedFieldsAndKeepsTheRunTimeOnes) {
    auto page_listener = std::make_shared<NullEventListener>();
    {
        auto project = shared.lock();
        project->listener = page_listener;
        project->mode = ExecutionMode::Normal;
        restart_command_station(*neighbours, *project);
    }
    edit("history.rename_train", "Normal");
    {
        auto project = shared.lock();
        project->mode = ExecutionMode::Simulation;
        restart_command_station(*neighbours, *project);
        project->camera_state = CameraState{true, {1, 2, 3}, {4, 5, 6}, 2.5f};
        project->pending_commands.resize(2);
    }
    const auto before = neighbours->calls();
    ASSERT_TRUE(undo());

    auto project = shared.lock();
    EXPECT_EQ(project->metadata.name, "New Project");
    EXPECT_EQ(project->mode, ExecutionMode::Normal);
    // The restored network is rebuilt before the page's listener returns to it,
    // and a station for the restored mode runs again.
    const auto calls = neighbours->calls();
    const std::vector<std::string> after(calls.begin() + static_cast<std::ptrdiff_t>(before.size()), calls.end());
    EXPECT_EQ(after, (std::vector<std::string>{"recompute", "start z21"}));
    EXPECT_EQ(project->listener, page_listener);
    EXPECT_NE(project->infra.catalog, nullptr);
    EXPECT_EQ(project->camera_state, (CameraState{true, {1, 2, 3}, {4, 5, 6}, 2.5f}));
    EXPECT_EQ(project->pending_commands.size(), 2u);
}

TEST_F(History, EveryUndoInNormalModeRestartsTheStation) {
    {
        auto project = shared.lock();
        project->mode = ExecutionMode::Normal;
        restart_command_station(*neighbours, *project);
    }
    edit("history.add_block", "one");
    ASSERT_TRUE(undo());
    ASSERT_TRUE(redo());
    // The station of the set-up, then one per step, each replacing the last.
    EXPECT_EQ(neighbours->calls(), (std::vector<std::string>{"start z21", "recompute", "start z21", "stop z21",
                                                             "recompute", "start z21", "stop z21"}));
}

TEST_F(History, ASnapshotThatDoesNotReadIsConsumedAndLogged) {
    edit("history.rename_train", "current");
    const std::string current = compact_text(shared.lock().get());
    shared.lock()->undo_stack.back().snapshot = R"({"infra":{},"mode":"Simulation"})";  // no "locomotives"
    const auto first_log = shared.lock()->log->history().size();

    ASSERT_TRUE(undo());
    {
        auto project = shared.lock();
        EXPECT_EQ(compact_text(*project), current);
        EXPECT_TRUE(project->dirty);
        EXPECT_TRUE(project->undo_stack.empty());
        ASSERT_EQ(project->redo_stack.size(), 1u);
        EXPECT_EQ(project->redo_stack[0], (HistoryEntry{current, "history.rename_train"}));
    }
    const auto log = shared.lock()->log->history();
    ASSERT_EQ(log.size(), first_log + 1);
    EXPECT_EQ(log.back().severity, Severity::Error);
    EXPECT_EQ(log.back().source, "Project");
    EXPECT_EQ(log.back().key, "");
    EXPECT_EQ(log.back().message, "The undo snapshot could not be read: missing field `locomotives` at line 1 column 32");
    EXPECT_EQ(item("redo"), "Redo Rename Train");

    // The current state went to the redo stack intact.
    ASSERT_TRUE(redo());
    EXPECT_EQ(name(), "current");
}

TEST(UndoLabels, EveryLabelHasItsTwoMenuTexts) {
    std::set<std::string_view> seen;
    for (auto label : kUndoLabels) {
        EXPECT_TRUE(seen.insert(label).second) << label;
        EXPECT_TRUE(is_undo_label(label));
        EXPECT_NE(translate(kEnglish, label), label);
        EXPECT_NE(translate(kFrench, label), label);
    }
    EXPECT_FALSE(is_undo_label("history.add_train"));
}

}  // namespace
}  // namespace ferrovanta::history_test
