// The shared start-up in-process with the headless host, where the test can
// reach the managed state: the autosave rotation, the copy a clean close
// deletes, and the failed reopen kept for the page.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "app_setup/app_setup.h"
#include "app_setup/app_state.h"
#include "app_setup/main_thread_bridge.h"
#include "app_setup/startup.h"
#include "hosts/headless/headless_host.h"
#include "logger/logger.h"
#include "project/autosave.h"
#include "project/autosave_project.h"
#include "project/recent_projects.h"
#include "project/shared_project.h"
#include "support/temp_dir.h"

namespace ferrovanta {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class StartupHostTest : public ::testing::Test {
protected:
    // Starts the program's back end and host, runs the set-up hook and waits
    // until it has run.
    void start() {
        ::setenv("FERROVANTA_DATA_DIR", data_.path().c_str(), 1);
        auto backend = Backend::start();
        ASSERT_TRUE(backend) << backend.error();
        backend_ = std::move(*backend);
        HeadlessOptions options;
        options.data_dir = data_.path();
        host_ = std::make_unique<HeadlessHost>(options, &backend_->router());
        backend_->attach(host_->shell());
        ASSERT_TRUE(host_->start());
        Shell& shell = host_->shell();
        (void)shell.run_on_main([&shell] { setup_app(shell, {}); });
        main_ = std::thread([this] { exit_code_ = host_->run(); });
        // Queued after the hook, so it has run once this returns.
        ASSERT_TRUE(call_on_main_thread(shell, []() -> Result<void> { return {}; }));
    }

    void TearDown() override {
        if (host_) host_->shell().request_exit(0);
        if (main_.joinable()) main_.join();
        set_log_shell(nullptr);
        backend_.reset();
        host_.reset();
    }

    int wait_for_exit() {
        main_.join();
        return exit_code_;
    }

    Shell& shell() { return host_->shell(); }
    SharedProject& project() { return shell().states().state<SharedProject>(); }
    fs::path autosave(const char* name) const { return data_.path() / "autosave" / name; }

    TempDir data_;
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<HeadlessHost> host_;
    std::thread main_;
    int exit_code_ = -1;
};

TEST_F(StartupHostTest, ALeftOverCopyBecomesThePreviousOne) {
    write_file(autosave("current.fvx"), "left over");
    write_file(autosave("current.json"), R"({"path":null,"name":"","savedAt":5})");
    write_file(autosave("previous.fvx"), "older");
    start();

    EXPECT_FALSE(fs::exists(autosave("current.fvx")));
    EXPECT_FALSE(fs::exists(autosave("current.json")));
    EXPECT_EQ(read_file(autosave("previous.fvx")), "left over");
    auto state = shell().states().try_state<AutosaveState>();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->active());
    EXPECT_EQ(read_recovery_info(*state), (RecoveryInfo{std::nullopt, "", 5}));
}

TEST_F(StartupHostTest, ACleanCloseDeletesTheCurrentCopyAndExitsZero) {
    start();
    auto state = shell().states().try_state<AutosaveState>();
    ASSERT_TRUE(state);
    project().lock()->dirty = true;
    ASSERT_EQ(autosave_round(*state, project_autosave_source(project())), AutosaveOutcome::Written);
    ASSERT_TRUE(fs::exists(autosave("current.fvx")));
    project().lock()->dirty = false;  // as after a save that raced the copy

    shell().request_close();
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_FALSE(fs::exists(autosave("current.fvx")));
    EXPECT_FALSE(fs::exists(autosave("current.json")));
}

TEST_F(StartupHostTest, AFailedReopenIsKeptForThePageOnce) {
    const std::string missing = (data_.path() / "gone.fvx").string();
    write_file(data_.path() / "recent_projects.json", R"({"paths":[")" + missing + R"("]})");
    start();

    auto error = shell().states().state<AutoReopenError>().take();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->first, missing);
    EXPECT_NE(error->second.find("No such file"), std::string::npos) << error->second;
    EXPECT_FALSE(shell().states().state<AutoReopenError>().take());
    // The start-up project stays, and reports to the page.
    EXPECT_FALSE(project().lock()->file_path);
}

TEST_F(StartupHostTest, TheConsoleBridgeIsPublishedAndOpensOnTheMainThread) {
    start();
    auto bridge = main_thread_bridge();
    ASSERT_TRUE(bridge);
    const std::string missing = (data_.path() / "absent.fvx").string();
    auto opened = bridge->request_open_project(missing);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("No such file"), std::string::npos) << opened.error();

    // A copy of unsaved work goes with the project it belonged to.
    project().lock()->dirty = true;
    ASSERT_EQ(autosave_round(shell().states().state<AutosaveState>(), project_autosave_source(project())),
              AutosaveOutcome::Written);
    const std::string ok = (data_.path() / "ok.fvx").string();
    write_file(ok, read_file(fs::path(FERROVANTA_SOURCE_DIR) / "tests/fixtures/projects/new_project.fvx"));
    ASSERT_TRUE(bridge->request_open_project(ok));
    EXPECT_EQ(project().lock()->file_path, ok);
    EXPECT_EQ(shell().title(), "Ferrovanta - ok.fvx");
    EXPECT_FALSE(fs::exists(autosave("current.fvx")));
    EXPECT_EQ(shell().states().state<RecentProjects>().copy().paths, std::vector<std::string>{ok});
    EXPECT_EQ(read_recent_projects(data_.path() / "recent_projects.json").paths, std::vector<std::string>{ok});
    EXPECT_NE(shell().menu()->at(0).children.end(),
              std::find_if(shell().menu()->at(0).children.begin(), shell().menu()->at(0).children.end(),
                           [&](const MenuItem& item) { return item.id == "recent:" + ok; }));

    bridge->request_interaction_mode(1);
    EXPECT_EQ(project().lock()->interaction_mode, InteractionMode::Manual);
    ASSERT_TRUE(bridge->request_execution_mode(0));
    EXPECT_EQ(project().lock()->mode, ExecutionMode::Normal);
    EXPECT_FALSE(bridge->request_switch_actuator(1, "Straight"));
    EXPECT_FALSE(bridge->request_locomotive_function(1, 0, true));
}

}  // namespace
}  // namespace ferrovanta
