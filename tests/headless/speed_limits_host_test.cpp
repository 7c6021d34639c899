// Speed limits through the headless host on a loaded layout: each setting
// command's undo step, push, dirty mark, title and Edit menu, its refusals,
// and the reply of get_speed_limits.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "json/writer.h"
#include "project/project.h"
#include "project/shared_project.h"
#include "support/files.h"
#include "support/in_process_host.h"
#include "support/loopback_http.h"
#include "support/small_layout.h"

namespace ferrovanta::speed_limits_host_test {
namespace {

using testing::Headers;
using testing::HttpReply;
using testing::LoopbackClient;

// Handed to the host at start and sent again with each request and with the event stream.
constexpr const char* kToken = "limits-token";

// Keeps the layout it saved, so tests can name tracks and blocks by the ids the loaded project
// has, and reads the undo stack, menu and title directly from the host in this process.
class SpeedLimitsHostTest : public testing::InProcessHostTest {
protected:
    // The project is written to disk, the host started, and the file loaded through the command as
    // the page would do it. A fatal failure in here keeps the test body from running.
    void SetUp() override {
        straight = layout.straight(100);
        turnout = layout.turnout();
        layout.chain({straight, turnout});
        // The block runs from the free end of the straight to the turnout's end 1, so it spans
        // both tracks.
        block = layout.block("Station", layout.end(straight, 0), layout.end(turnout, 1));
        std::string text;
        ASSERT_TRUE(write_project_json_pretty(layout.project(), text));
        file = data_.path() / "layouts" / "limits.fvx";
        testing::write_file(file, text);

        start(kToken);
        client = std::make_unique<LoopbackClient>(port_);
        std::string path;
        // Writes the path with its quotes and escapes, which is why the text around it adds none.
        // A path with backslashes stays valid JSON.
        append_json_string(path, file.string());
        ASSERT_EQ(post("load_project", R"({"path":)" + path + "}").status, 200);
        // The stream needs a running host, and it is opened before any limit is set, so next_push
        // can see the first change.
        events = std::make_unique<testing::EventStreamClient>(port_, kToken);
        ASSERT_EQ(events->status(), 200);
    }

    // Commands without arguments send an empty object as their body.
    HttpReply post(const std::string& name, const std::string& body = "{}") {
        return client->request("POST", "/invoke/" + name, body, Headers{{"X-Ferrovanta-Token", kToken}});
    }
    // `speed` is raw JSON text, so a test can send null, a string or an array as easily as a
    // number. Doubled braces are literal ones in fmt: id 4 and "12.5" give {"id":4,"speed":12.5}.
    HttpReply set(const char* command, std::uint32_t id, const std::string& speed) {
        return post(command, fmt::format(R"({{"id":{},"speed":{}}})", id, speed));
    }
    // The value of the next limits push. Other pushes (the supervisor's queue
    // after the load, for one) may arrive in between and are not ours to check.
    std::string next_push() {
        // The event is matched as text, so the order of the keys "path" and "value" and the lack
        // of spaces are part of the check.
        const std::string prefix = R"({"path":"infra.speedLimits","value":)";
        while (auto e = events->next(20000)) {
            if (e->name != "project-update" || e->data.compare(0, prefix.size(), prefix) != 0) continue;
            // Cuts the prefix and the closing brace of the outer object. From
            // {"path":"infra.speedLimits","value":{}} the rest is {}}, and dropping its last
            // character leaves {}.
            return e->data.substr(prefix.size(), e->data.size() - prefix.size() - 1);
        }
        // Reached when the stream gives no further event within the wait. The empty string
        // returned is not valid JSON, so the caller's comparison fails as well.
        ADD_FAILURE() << "no push";
        return {};
    }
    // The lock is a temporary that lasts to the end of the expression, so the size is read while
    // it is held.
    std::size_t undo_steps() { return project().lock()->undo_stack.size(); }
    SharedProject& project() { return host_->shell().states().state<SharedProject>(); }
    std::string undo_label() {
        // Held in a local because `undo` points into it. Without a menu or an "undo" item the
        // label is empty, and a test reports a mismatch instead of reading through null.
        const auto menu = host_->shell().menu();
        const MenuItem* undo = menu ? find_menu_item(*menu, "undo") : nullptr;
        return undo ? undo->label : "";
    }
    std::string title() { return host_->shell().title(); }
    // Starts a check from a saved project and confirms the title has no "*", so a mark seen later
    // comes from the command under test.
    void save_clean() {
        ASSERT_EQ(post("save_project").body, "null");
        ASSERT_EQ(title(), "Ferrovanta - limits.fvx");
    }

    testing::SmallLayout layout;
    TrackID straight, turnout;
    BlockID block;
    std::filesystem::path file;
    std::unique_ptr<LoopbackClient> client;
    std::unique_ptr<testing::EventStreamClient> events;
};

TEST_F(SpeedLimitsHostTest, SettingReplacingAndRemovingEachTakeAStepPushAndMarkDirty) {
    // The limits are keyed by track id, and JSON object keys are strings.
    const std::string s = std::to_string(straight.value);
    EXPECT_EQ(post("get_speed_limits").body, "{}");
    EXPECT_EQ(title(), "Ferrovanta - limits.fvx");

    struct Step {
        const char* name;
        std::string speed;
        // The exact text of both the push and the reply. It fixes the number format too: 40 comes
        // back as 40.0.
        std::string limits;
    };
    // The steps build on one another. The "again" rows put the limit back so that the next way of
    // removing it, by a negative number or by null, has something to remove.
    const Step steps[] = {
        {"set", "40", R"({"tracks":{")" + s + R"(":40.0}})"},
        {"replace", "25", R"({"tracks":{")" + s + R"(":25.0}})"},
        {"fractional", "12.5", R"({"tracks":{")" + s + R"(":12.5}})"},
        {"zero removes", "0", "{}"},
        {"again", "40", R"({"tracks":{")" + s + R"(":40.0}})"},
        {"negative removes", "-3", "{}"},
        {"again", "40", R"({"tracks":{")" + s + R"(":40.0}})"},
        {"null removes", "null", "{}"},
    };
    std::size_t expected_steps = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(set("set_track_speed_limit", straight.value, step.speed).body, "null");
        // One push is read per step. Leaving one unread would shift the later comparisons by a
        // step.
        EXPECT_EQ(next_push(), step.limits);
        EXPECT_EQ(post("get_speed_limits").body, step.limits);
        EXPECT_EQ(undo_steps(), ++expected_steps);
        EXPECT_EQ(title(), "Ferrovanta - limits.fvx*");
        EXPECT_EQ(undo_label(), "Undo Change Speed Limit");
    }

    // Removing a limit that is not there still takes a step, pushes and marks
    // the project dirty; a missing "speed" reads as null.
    save_clean();
    // Sends just {"id":N}, without the "speed" key.
    EXPECT_EQ(post("set_track_speed_limit", fmt::format(R"({{"id":{}}})", straight.value)).body, "null");
    EXPECT_EQ(next_push(), "{}");
    EXPECT_EQ(undo_steps(), expected_steps + 1);
    EXPECT_EQ(title(), "Ferrovanta - limits.fvx*");
    EXPECT_EQ(post("is_project_dirty").body, "true");

    // Undo walks back through the stored values.
    EXPECT_EQ(post("undo").body, "true");
    // The first undo takes back the removal that changed nothing, so the limits are still empty
    // after it. This second one takes back "null removes" and restores 40.0.
    EXPECT_EQ(post("undo").body, "true");
    EXPECT_EQ(post("get_speed_limits").body, R"({"tracks":{")" + s + R"(":40.0}})");
}

TEST_F(SpeedLimitsHostTest, RefusalsComeAfterTheirUndoStepAndChangeNothingElse) {
    save_clean();
    struct Case {
        const char* name;
        const char* command;
        std::uint32_t id;
        std::string reply;
    };
    // The layout has a single block, so the next id is unknown. The straight does exist, which
    // shows that the turnout check is separate from the lookup of the track.
    const Case cases[] = {
        {"unknown track", "set_track_speed_limit", 999, R"("Track not found")"},
        {"diverging on an unknown track", "set_diverging_speed_limit", 999, R"("Track not found")"},
        {"diverging on a straight", "set_diverging_speed_limit", straight.value, R"("Not a turnout")"},
        {"unknown block", "set_block_speed_limit", block.value + 1, R"("Block not found")"},
    };
    std::size_t expected_steps = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply reply = set(c.command, c.id, "30");
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, c.reply);
        // The count grows although the command was refused: the step is on the stack before the id
        // is checked. The title and the dirty flag below must stay as they were.
        EXPECT_EQ(undo_steps(), ++expected_steps);
        EXPECT_EQ(undo_label(), "Undo Change Speed Limit");
        EXPECT_EQ(title(), "Ferrovanta - limits.fvx");
        EXPECT_EQ(post("is_project_dirty").body, "false");
        EXPECT_EQ(post("get_speed_limits").body, "{}");
    }

    // A "speed" of another type is refused before anything happens.
    for (const char* speed : {R"("fast")", "true", "[1]", "{}"}) {
        SCOPED_TRACE(speed);
        // The value goes in as raw JSON, so "fast" arrives as a string and {} as an object.
        const HttpReply reply = set("set_track_speed_limit", straight.value, speed);
        EXPECT_EQ(reply.status, 400);
        // Looks for part of the message only, so the explanation around it may change without
        // breaking the test.
        EXPECT_NE(reply.body.find("invalid args `speed` for command `set_track_speed_limit`"), std::string::npos)
            << reply.body;
    }
    EXPECT_EQ(undo_steps(), expected_steps);

    // The first push after the refusals is that of the next accepted change.
    EXPECT_EQ(set("set_diverging_speed_limit", turnout.value, "30").body, "null");
    // Had a refusal pushed, its value would be read here first, and that would be {} instead of
    // the diverging limit.
    EXPECT_EQ(next_push(), R"({"diverging":{")" + std::to_string(turnout.value) + R"(":30.0}})");
    EXPECT_EQ(title(), "Ferrovanta - limits.fvx*");
}

TEST_F(SpeedLimitsHostTest, EachMapIsListedOnlyWhenItHoldsALimit) {
    const std::string b = std::to_string(block.value), t = std::to_string(turnout.value),
                      s = std::to_string(straight.value);
    EXPECT_EQ(set("set_block_speed_limit", block.value, "20").body, "null");
    // With only a block limit set, "tracks" and "diverging" are left out, not sent as empty
    // objects.
    EXPECT_EQ(next_push(), R"({"blocks":{")" + b + R"(":20.0}})");
    EXPECT_EQ(post("get_speed_limits").body, R"({"blocks":{")" + b + R"(":20.0}})");

    EXPECT_EQ(set("set_diverging_speed_limit", turnout.value, "15").body, "null");
    // The turnout now has two limits, 35 in "tracks" and 15 in "diverging"; setting one must not
    // replace the other.
    EXPECT_EQ(set("set_track_speed_limit", turnout.value, "35").body, "null");
    EXPECT_EQ(set("set_track_speed_limit", straight.value, "60").body, "null");
    // The straight is listed before the turnout although its limit was set last, so the reply does
    // not follow the order of setting. The text also fixes the order of the three maps.
    EXPECT_EQ(post("get_speed_limits").body, R"({"tracks":{")" + s + R"(":60.0,")" + t + R"(":35.0},"blocks":{")" +
                                                  b + R"(":20.0},"diverging":{")" + t + R"(":15.0}})");
    EXPECT_EQ(undo_steps(), 4u);
}

}  // namespace
}  // namespace ferrovanta::speed_limits_host_test
