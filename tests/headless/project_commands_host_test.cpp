// The project and recovery commands through the headless host, on the
// program's own start-up: a left-over autosave copy offered and restored, a
// save that asks for a path first, the page told over the event stream.
#include <gtest/gtest.h>


#include "app_setup/main_thread_bridge.h"
#include "app_setup/startup.h"
#include "hosts/headless/headless_host.h"
#include "project/project.h"
#include "project/shared_project.h"
#include "support/files.h"
#include "support/in_process_host.h"
#include "support/loopback_http.h"

namespace ferrovanta::project_commands_host_test {
namespace {

namespace fs = std::filesystem;
using testing::Headers;
using testing::HttpReply;
using testing::LoopbackClient;
using testing::read_file;
using testing::write_file;

// The host, the posts and the event stream client must share this one value.
constexpr const char* kToken = "project-token";

class ProjectCommandsHostTest : public testing::InProcessHostTest {
protected:
    // Called from the test body, because a copy to be recovered has to be on disk before the host
    // comes up.
    void start() { InProcessHostTest::start(kToken); }

    HttpReply post(LoopbackClient& client, const std::string& name, const std::string& body = "{}") {
        return client.request("POST", "/invoke/" + name, body, Headers{{"X-Ferrovanta-Token", kToken}});
    }
};

TEST_F(ProjectCommandsHostTest, ALeftOverCopyIsOfferedRestoredAndSavedUnderItsPath) {
    Project crashed = create_default_project();
    crashed.metadata.name = "Harbour";
    std::string text;
    ASSERT_TRUE(write_project_json_pretty(crashed, text));
    // Only the folder of this path is created. The file itself is missing until save_project
    // writes it, so the later read proves that the save made it.
    const fs::path layout = data_.path() / "layouts" / "Harbour.fvx";
    fs::create_directories(layout.parent_path());
    write_file(autosave("current.fvx"), text);
    // The path is pasted into the JSON unescaped, which works as long as the temporary folder's
    // name holds no quote or backslash.
    write_file(autosave("current.json"), R"({"path":")" + layout.string() + R"(","name":"Harbour","savedAt":7})");
    start();

    // The stream is opened before the first command, so that the project-loaded event of the
    // restore finds a listener.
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
    // The restored text is in memory but not yet under its path, hence dirty and the star in the
    // title.
    EXPECT_EQ(post(client, "is_project_dirty").body, "true");
    EXPECT_EQ(host_->shell().title(), "Ferrovanta - Harbour.fvx*");
    EXPECT_EQ(post(client, "restore_recovery").body, R"("no project to restore")");
    bool loaded = false;
    // Other events may come first and are skipped. The wait of 2000 applies to one event at a
    // time.
    while (auto e = events.next(2000)) {
        if (e->name == "project-loaded") {
            loaded = true;
            break;
        }
    }
    EXPECT_TRUE(loaded);

    EXPECT_EQ(post(client, "save_project").body, "null");
    // The expected text is written from the project the host now holds, not from `crashed`, so a
    // field changed by the restore or the save is the same on both sides.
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
    // 45 comes back as 45.0, and the diverging speed sent above is not in the reply. last_saved is
    // null because the one save so far was refused.
    EXPECT_EQ(post(client, "get_project_metadata").body,
              R"({"id":"default-id","name":"Club","scale":"Z","unit":"M","speed_unit":"MpH","auto_speed":45.0,)"
              R"("last_saved":null,"version":"1.11"})");
    // Undo answers true because the metadata update left a step to take back. The project still
    // has no path, so the title says Untitled.
    EXPECT_EQ(post(client, "undo").body, "true");
    EXPECT_EQ(host_->shell().title(), "Ferrovanta - Untitled*");
    const fs::path path = data_.path() / "club.fvx";
    EXPECT_EQ(post(client, "save_project", R"({"path":")" + path.string() + R"("})").body, "null");
    EXPECT_EQ(post(client, "get_current_project_path").body, "\"" + path.string() + "\"");
    EXPECT_EQ(post(client, "clear_recent_projects").body, "null");
    EXPECT_EQ(read_file(data_.path() / "recent_projects.json"), "{\n  \"paths\": []\n}");
}

}  // namespace
}  // namespace ferrovanta::project_commands_host_test
