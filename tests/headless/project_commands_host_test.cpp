// The project and recovery commands through the headless host, on the
// program's own start-up: a left-over autosave copy offered and restored, a
// save that asks for a path first, the page told over the event stream.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app_setup/app_setup.h"
#include "app_setup/main_thread_bridge.h"
#include "app_setup/startup.h"
#include "hosts/headless/headless_host.h"
#include "logger/logger.h"
#include "project/project.h"
#include "project/shared_project.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"

namespace ferrovanta {
namespace {

namespace fs = std::filesystem;
using testing::Headers;
using testing::HttpReply;
using testing::LoopbackClient;

constexpr const char* kToken = "project-token";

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

class ProjectCommandsHostTest : public ::testing::Test {
protected:
    void start() {
        ::setenv("FERROVANTA_DATA_DIR", data_.path().c_str(), 1);
        auto backend = Backend::start();
        ASSERT_TRUE(backend) << backend.error();
        backend_ = std::move(*backend);
        HeadlessOptions options;
        options.data_dir = data_.path();
        options.token = kToken;
        host_ = std::make_unique<HeadlessHost>(options, &backend_->router());
        backend_->attach(host_->shell());
        auto port = host_->start();
        ASSERT_TRUE(port);
        port_ = *port;
        Shell& shell = host_->shell();
        (void)shell.run_on_main([&shell] { setup_app(shell, {}); });
        main_ = std::thread([this] { host_->run(); });
        ASSERT_TRUE(call_on_main_thread(shell, []() -> Result<void> { return {}; }));
    }

    void TearDown() override {
        if (host_) host_->shell().request_exit(0);
        if (main_.joinable()) main_.join();
        set_log_shell(nullptr);
        backend_.reset();
        host_.reset();
    }

    HttpReply post(LoopbackClient& client, const std::string& name, const std::string& body = "{}") {
        return client.request("POST", "/invoke/" + name, body, Headers{{"X-Ferrovanta-Token", kToken}});
    }
    fs::path autosave(const char* name) const { return data_.path() / "autosave" / name; }

    testing::TempDir data_;
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<HeadlessHost> host_;
    std::thread main_;
    std::uint16_t port_ = 0;
};

TEST_F(ProjectCommandsHostTest, ALeftOverCopyIsOfferedRestoredAndSavedUnderItsPath) {
    Project crashed = create_default_project();
    crashed.metadata.name = "Harbour";
    std::string text;
    ASSERT_TRUE(write_project_json_pretty(crashed, text));
    const fs::path layout = data_.path() / "layouts" / "Harbour.fvx";
    fs::create_directories(layout.parent_path());
    write_file(autosave("current.fvx"), text);
    write_file(autosave("current.json"), R"({"path":")" + layout.string() + R"(","name":"Harbour","savedAt":7})");
    start();

    testing::EventStreamClient events(port_, kToken);
    ASSERT_EQ(events.status(), 200);
    LoopbackClient client(port_);
    EXPECT_EQ(post(client, "get_auto_reopen_error").body, "null");
    EXPECT_EQ(post(client, "get_recovery").body,
              R"({"path":")" + layout.string() + R"(","name":"Harbour","savedAt":7})");

    const HttpReply restored = post(client, "restore_recovery");
    EXPECT_EQ(restored.status, 200);
    EXPECT_EQ(restored.body, "[]");
    EXPECT_EQ(post(client, "get_current_project_path").body, "\"" + layout.string() + "\"");
    EXPECT_EQ(post(client, "is_project_dirty").body, "true");
    EXPECT_EQ(host_->shell().title(), "Ferrovanta - Harbour.fvx*");
    EXPECT_EQ(post(client, "restore_recovery").body, R"("no project to restore")");
    bool loaded = false;
    while (auto e = events.next(2000)) {
        if (e->name == "project-loaded") {
            loaded = true;
            break;
        }
    }
    EXPECT_TRUE(loaded);

    EXPECT_EQ(post(client, "save_project").body, "null");
    EXPECT_EQ(read_file(layout), [&] {
        std::string now;
        EXPECT_TRUE(write_project_json_pretty(*host_->shell().states().state<SharedProject>().lock(), now));
        return now;
    }());
    EXPECT_EQ(post(client, "is_project_dirty").body, "false");
    EXPECT_EQ(host_->shell().title(), "Ferrovanta - Harbour.fvx");
    EXPECT_FALSE(fs::exists(autosave("current.fvx")));
}

TEST_F(ProjectCommandsHostTest, ANewProjectAsksForAPathAndCanBeDescribed) {
    start();
    LoopbackClient client(port_);
    EXPECT_EQ(post(client, "get_recovery").body, "null");
    EXPECT_EQ(post(client, "new_project").body, "[]");
    const HttpReply refused = post(client, "save_project", R"({"path":null})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, R"("PATH_REQUIRED")");
    EXPECT_EQ(post(client, "update_project_metadata",
                   R"({"name":"Club","scale":"Z","unit":"M","speedUnit":"MpH","autoSpeed":45,"divergingSpeed":0})")
                  .body,
              "null");
    EXPECT_EQ(post(client, "get_project_metadata").body,
              R"({"id":"default-id","name":"Club","scale":"Z","unit":"M","speed_unit":"MpH","auto_speed":45.0,)"
              R"("last_saved":null,"version":"1.11"})");
    EXPECT_EQ(post(client, "undo").body, "true");
    EXPECT_EQ(host_->shell().title(), "Ferrovanta - Untitled*");
    const fs::path path = data_.path() / "club.fvx";
    EXPECT_EQ(post(client, "save_project", R"({"path":")" + path.string() + R"("})").body, "null");
    EXPECT_EQ(post(client, "get_current_project_path").body, "\"" + path.string() + "\"");
    EXPECT_EQ(post(client, "clear_recent_projects").body, "null");
    EXPECT_EQ(read_file(data_.path() / "recent_projects.json"), "{\n  \"paths\": []\n}");
}

}  // namespace
}  // namespace ferrovanta
