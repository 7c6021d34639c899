/*
 * Sends undo and redo through a dispatcher on a fake shell and checks the JSON replies, that no
 * project-update event goes out, and the refusal while a state is not managed yet.
 */
#include "commands/history.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "commands/dispatch_fixture.h"
#include "commands/dispatcher.h"
#include "project/history.h"
#include "project/shared_project.h"
#include "recent_projects/recent_projects.h"
#include "shell/fake_shell.h"
#include "shell/task_runtime.h"

namespace ferrovanta::history_commands_test {
namespace {

class HistoryCommandsTest : public ::testing::Test {
protected:
    HistoryCommandsTest() { register_history_commands(dispatcher_); }

    std::pair<bool, std::string> call(std::string_view name) {
        return testing::call_handled(shell_, dispatcher_, name, "{}");
    }

    FakeShell shell_;
    TaskRuntime runtime_{1, 1};
    CommandDispatcher dispatcher_{shell_, runtime_};
};

TEST_F(HistoryCommandsTest, ReplyWhetherAStepWasTakenAndSendNoEvent) {
    auto shared = std::make_shared<SharedProject>();
    shell_.states().manage(shared);
    shell_.states().manage(std::make_shared<RecentProjects>());
    using Reply = std::pair<bool, std::string>;
    EXPECT_EQ(call("undo"), (Reply{true, "false"}));
    EXPECT_EQ(call("redo"), (Reply{true, "false"}));

    // One snapshot makes one step: the first undo takes it, the second finds nothing left and
    // still succeeds, with false, and redo then brings the step back.
    push_undo_snapshot(shared->lock().get(), "history.add_track");
    EXPECT_EQ(call("undo"), (Reply{true, "true"}));
    EXPECT_EQ(call("undo"), (Reply{true, "false"}));
    EXPECT_EQ(call("redo"), (Reply{true, "true"}));
    EXPECT_TRUE(shell_.events_named("project-update").empty());
}

TEST_F(HistoryCommandsTest, AStateNotRegisteredYetIsNamedByItsKey) {
    using Reply = std::pair<bool, std::string>;
    EXPECT_EQ(call("undo"), (Reply{false, R"("state `projectState` is not managed for command `undo`: the state must be registered before the command is used")"}));
    // With both states missing undo named projectState. Now that the project is managed, redo gets
    // past it and names recentsState, so the project alone is not enough for redo.
    shell_.states().manage(std::make_shared<SharedProject>());
    EXPECT_EQ(call("redo"), (Reply{false, R"("state `recentsState` is not managed for command `redo`: the state must be registered before the command is used")"}));
}

}  // namespace
}  // namespace ferrovanta::history_commands_test
