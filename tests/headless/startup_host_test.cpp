// The shared start-up in-process with the headless host, where the test can
// reach the managed state: the autosave rotation, the copy a clean close
// deletes, and the failed reopen kept for the page.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_setup/app_state.h"
#include "app_setup/main_thread_bridge.h"
#include "app_setup/startup.h"
#include "hosts/headless/headless_host.h"
#include "autosave/autosave.h"
#include "autosave/autosave_project.h"
#include "recent_projects/recent_projects.h"
#include "project/shared_project.h"
#include "support/files.h"
#include "support/in_process_host.h"
#include "support/paths.h"

namespace ferrovanta::startup_host_test {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Leaves start() to the tests, because they first put the files in place that the start-up is to
// find.
class StartupHostTest : public testing::InProcessHostTest {
protected:
    SharedProject& project() { return shell().states().state<SharedProject>(); }
};

TEST_F(StartupHostTest, ALeftOverCopyBecomesThePreviousOne) {
    write_file(autosave("current.fvx"), "left over");
    write_file(autosave("current.json"), R"({"path":null,"name":"","savedAt":5})");
    // An older copy is already there, so the test also shows that the rotation replaces it.
    write_file(autosave("previous.fvx"), "older");
    start();

    EXPECT_FALSE(fs::exists(autosave("current.fvx")));
    EXPECT_FALSE(fs::exists(autosave("current.json")));
    EXPECT_EQ(read_file(autosave("previous.fvx")), "left over");
    auto state = shell().states().try_state<AutosaveState>();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->active());
    // The values come from the current.json written above: no previous.json was created, so a
    // savedAt of 5 shows the information moved along with the copy. A null path reads as no path.
    EXPECT_EQ(read_recovery_info(*state), (RecoveryInfo{std::nullopt, "", 5}));
}

TEST_F(StartupHostTest, ACleanCloseDeletesTheCurrentCopyAndExitsZero) {
    start();
    auto state = shell().states().try_state<AutosaveState>();
    ASSERT_TRUE(state);
    // Set directly under the lock, so the round below has unsaved work to write without any edit
    // command.
    project().lock()->dirty = true;
    // The round is run by hand, so the test does not wait for an autosave timer.
    ASSERT_EQ(autosave_round(*state, project_autosave_source(project())), AutosaveOutcome::Written);
    ASSERT_TRUE(fs::exists(autosave("current.fvx")));
    project().lock()->dirty = false;  // as after a save that raced the copy

    shell().request_close();
    // The files are checked after the exit, because the close is what deletes them. The project is
    // clean by now, so nobody has to answer a question.
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_FALSE(fs::exists(autosave("current.fvx")));
    EXPECT_FALSE(fs::exists(autosave("current.json")));
}

TEST_F(StartupHostTest, AFailedReopenIsKeptForThePageOnce) {
    const std::string missing = (data_.path() / "gone.fvx").string();
    // The listed file does not exist, so the reopen at start-up has to fail.
    write_file(data_.path() / "recent_projects.json", R"({"paths":[")" + missing + R"("]})");
    start();

    auto error = shell().states().state<AutoReopenError>().take();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->first, missing);
    EXPECT_NE(error->second.find("No such file"), std::string::npos) << error->second;
    // take() hands the error out and clears it, so a second call finds nothing.
    EXPECT_FALSE(shell().states().state<AutoReopenError>().take());
    // The start-up project stays, and reports to the page.
    EXPECT_FALSE(project().lock()->file_path);
}

TEST_F(StartupHostTest, TheConsoleBridgeIsPublishedAndOpensOnTheMainThread) {
    start();
    MainThreadBridge* bridge = &backend_->main_thread_bridge();
    const std::string missing = (data_.path() / "absent.fvx").string();
    // A failure comes back to the caller as an error text, not as an exception.
    auto opened = bridge->request_open_project(missing);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("No such file"), std::string::npos) << opened.error();

    // Unsaved work is never loaded over: its autosave copy stays.
    project().lock()->dirty = true;
    // The copy has to exist before the refused open, or its survival could not be checked.
    ASSERT_EQ(autosave_round(shell().states().state<AutosaveState>(), project_autosave_source(project())),
              AutosaveOutcome::Written);
    const std::string ok = (data_.path() / "ok.fvx").string();
    // The fixture is copied, so the project opened below lies in the test's own folder.
    write_file(ok, read_file(fs::path(FERROVANTA_SOURCE_DIR) / "tests/fixtures/projects/new_project.fvx"));
    auto refused = bridge->request_open_project(ok);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the open project has unsaved changes; save it first");
    EXPECT_TRUE(fs::exists(autosave("current.fvx")));
    EXPECT_FALSE(project().lock()->file_path);

    // Once it is clean, a copy left over goes with the project it belonged to.
    project().lock()->dirty = false;
    // The same path as before is now accepted, so the dirty flag alone decided the refusal.
    ASSERT_TRUE(bridge->request_open_project(ok));
    EXPECT_EQ(project().lock()->file_path, ok);
    EXPECT_EQ(shell().title(), "Ferrovanta - ok.fvx");
    EXPECT_FALSE(fs::exists(autosave("current.fvx")));
    // The list is checked in memory here and on disk below, since opening has to update both.
    EXPECT_EQ(shell().states().state<RecentProjects>().copy().paths, std::vector<std::string>{ok});
    EXPECT_EQ(read_recent_projects(data_.path() / "recent_projects.json").paths, std::vector<std::string>{ok});
    EXPECT_NE(shell().menu()->at(0).children.end(),
              std::find_if(shell().menu()->at(0).children.begin(), shell().menu()->at(0).children.end(),
                           [&](const MenuItem& item) { return item.id == "recent:" + ok; }));

    // 1 selects Manual, and 0 below selects Normal. The project is read straight after each call,
    // so the change must be in place when the call returns.
    bridge->request_interaction_mode(1);
    EXPECT_EQ(project().lock()->interaction_mode, InteractionMode::Manual);
    ASSERT_TRUE(bridge->request_execution_mode(0));
    EXPECT_EQ(project().lock()->mode, ExecutionMode::Normal);
    EXPECT_FALSE(bridge->request_switch_actuator(1, "Straight"));
    EXPECT_FALSE(bridge->request_locomotive_function(1, 0, true));
}

}  // namespace
}  // namespace ferrovanta::startup_host_test
