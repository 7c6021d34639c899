#pragma once
// A dispatcher on a fake shell for the tests that call commands by name, and
// what a call got back.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "commands/command_args.h"
#include "commands/dispatcher.h"
#include "shell/command_router.h"
#include "shell/fake_shell.h"
#include "shell/task_runtime.h"

namespace ferrovanta::testing {

struct DispatchReply {
    bool handled = false;
    bool ok = false;
    std::string value;
};

class DispatchFixture : public ::testing::Test {
protected:
    DispatchReply call(std::string_view name, std::string args = "{}") {
        DispatchReply reply;
        reply.handled = dispatcher_.invoke(name, std::move(args), [&](bool ok, std::string value) {
            reply.ok = ok;
            reply.value = std::move(value);
        });
        return reply;
    }

    FakeShell shell_;
    TaskRuntime runtime_{1, 1};
    CommandDispatcher dispatcher_{shell_, runtime_};
};

enum class MainThreadTasks : std::uint8_t { Run, Leave };

// Calls `name`, which must be handled: whether it succeeded and the reply's
// text ("<no reply>" while none came). With `Run`, what the call left for the
// main thread runs before this returns.
inline std::pair<bool, std::string> call_handled(FakeShell& shell, CommandDispatcher& dispatcher, std::string_view name,
                                                 std::string args, MainThreadTasks tasks = MainThreadTasks::Run) {
    std::pair<bool, std::string> reply{false, "<no reply>"};
    EXPECT_TRUE(dispatcher.invoke(name, std::move(args), [&](bool ok, std::string value) {
        reply = {ok, std::move(value)};
    }));
    if (tasks == MainThreadTasks::Run) shell.run_pending();
    return reply;
}

// The reply's text when the dispatcher refuses an argument.
inline std::string invalid(std::string_view key, std::string_view command, std::string_view reason) {
    return json_string(invalid_args_error(key, command, reason));
}

}  // namespace ferrovanta::testing
