// The host side is refreshed in one place: after every command that runs on
// the main thread, from the managed project, through the services' port; the
// commands that reply from the task runtime leave it alone.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "shell/fake_shell.h"
#include "shell/task_runtime.h"

namespace ferrovanta::host_refresh_test {
namespace {

struct RecordingHost : HostPort {
    std::vector<HostView> views;
    void refresh(const HostView& view, MenuRefresh) override { views.push_back(view); }
};

TEST(HostRefresh, FollowsEveryMainThreadCommandFromTheProjectAndNoTask) {
    FakeShell shell;
    auto host = std::make_shared<RecordingHost>();
    Services services(nullptr, host);
    TaskRuntime runtime{1, 1};
    CommandDispatcher dispatcher(shell, runtime, services);
    auto shared = std::make_shared<SharedProject>();

    dispatcher.add_extra("test:edit", CommandRuns::Main, [&](CommandContext& ctx) -> Result<std::string> {
        EXPECT_EQ(&ctx.services(), &services);
        shared->with([](Project& p) {
            p.file_path = "/layouts/a.fvx";
            p.dirty = true;
            p.undo_stack.push_back(HistoryEntry{"{}", "history.add_track"});
        });
        return std::string("null");
    });
    dispatcher.add_extra("test:fail", CommandRuns::Main, [](CommandContext&) -> Result<std::string> {
        return Err(std::string("\"no\""));
    });
    std::atomic<bool> task_ran{false};
    dispatcher.add_extra("test:task", CommandRuns::Task, [&](CommandContext&) -> Result<std::string> {
        task_ran = true;
        return std::string("null");
    });
    auto call = [&](const char* name) {
        return dispatcher.invoke(name, "{}", [](bool, std::string) {});
    };

    // Without a managed project there is nothing to show.
    ASSERT_TRUE(call("test:edit"));
    EXPECT_TRUE(host->views.empty());

    shell.states().manage(shared);
    ASSERT_TRUE(call("test:edit"));
    ASSERT_EQ(host->views.size(), 1u);
    EXPECT_EQ(host->views[0], (HostView{"/layouts/a.fvx", true, "history.add_track", std::nullopt}));

    ASSERT_TRUE(call("test:fail"));  // a failed command may have changed something too
    EXPECT_EQ(host->views.size(), 2u);

    ASSERT_TRUE(call("test:task"));
    runtime.shutdown();
    EXPECT_TRUE(task_ran);
    EXPECT_EQ(host->views.size(), 2u);
}

}  // namespace
}  // namespace ferrovanta::host_refresh_test
