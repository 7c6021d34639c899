/*
 * Sends window commands through a dispatcher by name, with JSON arguments, and checks both the
 * reply and what changed behind it. The fixture puts the shared states into a fake shell before
 * registering the commands, and keeps pointers to two of them so that a test can read the result
 * directly. An accepted call replies with JSON text, "null" where there is nothing to tell; a
 * refused one gives false and must leave the states as they were.
 */
#include "commands/window.h"

#include <gtest/gtest.h>

#include <memory>

#include "app_setup/app_state.h"
#include "close_request/close_request.h"
#include "commands/dispatch_fixture.h"
#include "commands/dispatcher.h"
#include "i18n/translate.h"
#include "shell/fake_shell.h"
#include "shell/native_texts.h"
#include "shell/task_runtime.h"

namespace ferrovanta::window_commands_test {
namespace {

class WindowCommandsTest : public ::testing::Test {
protected:
    WindowCommandsTest() {
        shell_.states().manage(requests_);
        shell_.states().manage(std::make_shared<SharedLocale>());
        shell_.states().manage(settings_);
        register_window_commands(dispatcher_);
    }

    std::pair<bool, std::string> call(std::string_view name, std::string args) {
        return testing::call_handled(shell_, dispatcher_, name, std::move(args));
    }

    FakeShell shell_;
    std::shared_ptr<CloseRequests> requests_ = std::make_shared<CloseRequests>();
    std::shared_ptr<SharedAppSettings> settings_ = std::make_shared<SharedAppSettings>();
    TaskRuntime runtime_{1, 1};
    // Built from shell_ and runtime_, so it must stay declared after both; it is then also
    // destroyed before them.
    CommandDispatcher dispatcher_{shell_, runtime_};
};

TEST_F(WindowCommandsTest, AcknowledgeTakesTheMaximumAndRefusesBadIds) {
    EXPECT_EQ(call("acknowledge_close_request", R"({"id":7})"), (std::pair<bool, std::string>{true, "null"}));
    // 7 and then 3 leaves 7: a lower id arriving late doesn't take the mark back.
    EXPECT_EQ(call("acknowledge_close_request", R"({"id":3})").second, "null");
    EXPECT_EQ(requests_->acknowledged.load(), 7u);
    for (auto args : {R"({})", R"({"id":-1})", R"({"id":1.5})", R"({"id":"9"})"}) {
        auto [ok, value] = call("acknowledge_close_request", args);
        EXPECT_FALSE(ok) << args;
        EXPECT_NE(value.find("invalid args `id` for command `acknowledge_close_request`"), std::string::npos) << value;
    }
    EXPECT_EQ(requests_->acknowledged.load(), 7u);
}

TEST_F(WindowCommandsTest, LocaleAndFlagsReplyNullAndRefuseMissingArguments) {
    EXPECT_EQ(call("set_locale", R"({"lang":"FR-fr"})").second, "null");
    // Odd case in the tag still gives French, and the menu labels follow at once.
    EXPECT_EQ(shell_.states().state<SharedLocale>().get(), kFrench);
    EXPECT_EQ(shell_.menu()->at(0).label, translate(kFrench, "menu.file"));
    EXPECT_FALSE(call("set_locale", R"({"lang":1})").first);
    EXPECT_EQ(call("sync_scenery_visibility", R"({"visible":false})").second, "null");
    EXPECT_FALSE(call("sync_scenery_visibility", R"({})").first);
    EXPECT_FALSE(call("sync_level_picker_visibility", R"({"visible":"yes"})").first);
    // Of the three visibility calls only the first is accepted; the two refused ones must leave no
    // trace here.
    EXPECT_EQ(settings_->get(), (AppSettings{true, false, false}));
    EXPECT_TRUE(shell_.events().empty());
    EXPECT_EQ(call("is_project_dirty", "{}").second, "false");
    EXPECT_EQ(call("close_window", "{}").second, "null");
    EXPECT_EQ(shell_.exit_code(), 0);
}

}  // namespace
}  // namespace ferrovanta::window_commands_test
