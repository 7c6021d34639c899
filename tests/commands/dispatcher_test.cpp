/*
 * Drives a CommandDispatcher by command name and compares the exact JSON text of its replies, for
 * results as well as refusals. The fixture's constructor adds small "test:" commands for the ways
 * a body can be written: reading arguments one by one, fetching a state, taking a whole argument
 * struct through with_managed, and throwing. Tests send payloads through call() and look at
 * handled, ok and value. Task commands may reply later, so their test waits on a future instead.
 * The CommandTable tests start from the page's command table and check its names, its tasks and
 * which area registers what.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <map>
#include <set>
#include <chrono>
#include <future>
#include <new>
#include <stdexcept>

#include "commands/commands.h"
#include "commands/dispatch_fixture.h"
#include "commands/command_table.h"
#include "json/writer.h"
#include "shell/fake_shell.h"
#include "shell/task_runtime.h"

namespace ferrovanta {
namespace {

enum class Side : std::uint8_t { Start, End };

using Reply = testing::DispatchReply;
using testing::invalid;

// A state a command may name; never registered unless a test does it.
struct SomeState {
    // 41 lets the expected replies show where the number came from: test:state adds the id 1 to it
    // and replies 42, while test:move prints it as it is.
    int value = 41;
};

// The arguments of a command read at once, in row order.
struct MoveArgs {
    std::uint32_t id = 0;
    // Empty both for a missing key and for null; test:move then prints "-".
    std::optional<std::string> side;
    // One element by default, so a missing key shows as the count 1 in the reply and differs from
    // an empty array sent by the caller.
    std::vector<double> speeds{1.0};
};

}  // namespace

// with_managed<SomeState> is given no key, so the one its refusal quotes comes from here. The
// unnamed namespace is closed around the specialization because the language wants it in a
// namespace that encloses the primary template.
template <>
struct ManagedState<SomeState> {
    static constexpr std::string_view key = "someState";
};

// Maps JSON keys to the members of MoveArgs. The key and the member may differ: exitSide fills
// side.
template <>
struct JsonDescription<MoveArgs> {
    // The order of the fields is the order of checking: for {"exitSide":4} the missing id is
    // reported, not the wrong type of exitSide. Optional takes null as none, while Defaulted
    // allows the key to be missing but refuses null.
    static constexpr auto record = json_record("test:move",  //
                                               json_field("id", &MoveArgs::id),
                                               json_field("exitSide", &MoveArgs::side, JsonFieldKind::Optional),
                                               json_field("speeds", &MoveArgs::speeds, JsonFieldKind::Defaulted));
};

namespace {

// gtest builds a new fixture object for each test, so a state managed or a name taken in one test
// is gone in the next.
class DispatcherTest : public testing::DispatchFixture {
protected:
    DispatcherTest() {
        // Argument reading in table order, shaped like create_travel_request.
        dispatcher_.add_extra("test:travel", CommandRuns::Main, [](CommandContext& ctx) -> Result<std::string> {
            // Two layers: the outer result fails on a value of the wrong type, the inner optional
            // is empty for a missing key or null. Returning at the first failure is what makes the
            // first bad key in reading order the reported one.
            auto train = ctx.optional_arg<std::uint32_t>("trainId");
            if (!train) return Err(train.error());
            auto loco = ctx.optional_arg<std::uint32_t>("locomotiveId");
            if (!loco) return Err(loco.error());
            auto exit_side = ctx.optional_arg<std::string>("exitSide");
            if (!exit_side) return Err(exit_side.error());
            // The first key that must be present. A payload without keys is therefore refused
            // here, after three optional reads have passed, while a text that is not JSON is
            // refused already at trainId.
            auto target = ctx.arg<std::uint32_t>("targetBlockId");
            if (!target) return Err(target.error());
            auto speeds = ctx.arg<std::vector<double>>("speeds");
            if (!speeds) return Err(speeds.error());
            auto offsets = ctx.arg<std::map<std::uint64_t, double>>("offsets");
            if (!offsets) return Err(offsets.error());
            std::string out;
            JsonWriter w(out);
            w.begin_object();
            w.key("trainId");
            // *train is still an optional, and an empty one is written as null instead of dropping
            // the key.
            w.optional(*train, [&](std::uint32_t v) { w.u64(v); });
            w.field_u64("target", *target);
            // The counts are enough to show that the containers were read; their elements are not
            // echoed.
            w.field_u64("speeds", speeds->size());
            w.field_u64("offsets", offsets->size());
            w.end_object();
            return out;
        });
        // The smallest command with an argument. Later tests also use it to see that the
        // dispatcher still works after an exception and that a taken name keeps its body.
        dispatcher_.add_extra("test:id", CommandRuns::Main, [](CommandContext& ctx) -> Result<std::string> {
            auto id = ctx.arg<std::uint32_t>("id");
            if (!id) return Err(id.error());
            return fmt::format("{}", *id);
        });
        // Fetches the state before it reads id; the test on states relies on this order.
        dispatcher_.add_extra("test:state", CommandRuns::Main, [](CommandContext& ctx) -> Result<std::string> {
            auto state = ctx.state<SomeState>("someState");
            if (!state) return Err(state.error());
            auto id = ctx.arg<std::uint32_t>("id");
            if (!id) return Err(id.error());
            // *state opens the result and the arrow then reaches the managed object.
            return fmt::format("{}", (*state)->value + static_cast<int>(*id));
        });
        // The wrapper hands over the fetched state and the filled struct, so this body has no
        // refusals of its own. The reply lists the state's value, the id, the side and the number
        // of speeds.
        dispatcher_.add_extra("test:move", CommandRuns::Main,
                              with_managed<SomeState>([](CommandContext&, SomeState& s, MoveArgs args) -> Result<std::string> {
                                  return fmt::format("[{},{},\"{}\",{}]", s.value, args.id, args.side.value_or("-"),
                                                     args.speeds.size());
                              }));
        dispatcher_.add_extra("test:throws", CommandRuns::Main, [](CommandContext&) -> Result<std::string> {
            throw std::runtime_error("wheel fell off");
        });
    }
};

TEST_F(DispatcherTest, ReadsArgumentsInOrderAndRefusesTheFirstBadOne) {
    const std::string cmd = "test:travel";
    // Ends the payloads that are not about speeds or offsets. It holds two speeds and one offset,
    // hence "speeds":2 and "offsets":1 in the accepted replies, and has no closing brace, which
    // the cases add.
    const std::string tail = R"("speeds":[1,2.5],"offsets":{"3":1.5})";
    struct Case {
        const char* name;
        std::string args;
        bool ok;
        std::string value;
    };
    // Failing payloads may leave out later keys because reading stops at the first refusal: with
    // trainId -1 the string in targetBlockId is never looked at. 4294967296 is 2^32, one more than
    // a u32 holds. The payload of 200 nested arrays is refused at column 129, before its brackets
    // start to close.
    const Case cases[] = {
        {"all present", R"({"trainId":4,"locomotiveId":null,"exitSide":"End","targetBlockId":9,)" + tail + "}", true,
         R"({"trainId":4,"target":9,"speeds":2,"offsets":1})"},
        {"or-null keys missing mean none", R"({"targetBlockId":0,)" + tail + "}", true,
         R"({"trainId":null,"target":0,"speeds":2,"offsets":1})"},
        {"extra keys are ignored", R"({"zzz":[],"targetBlockId":1,"trainId":null,)" + tail + "}", true,
         R"({"trainId":null,"target":1,"speeds":2,"offsets":1})"},
        {"a missing required key after valid ones", R"({"trainId":4,)" + tail + "}", false,
         invalid("targetBlockId", cmd, "command test:travel missing required key targetBlockId")},
        {"an or-null key missing does not hide the required one", "{" + tail + "}", false,
         invalid("targetBlockId", cmd, "command test:travel missing required key targetBlockId")},
        {"the first bad key is reported, not a later one", R"({"trainId":-1,"targetBlockId":"x"})", false,
         invalid("trainId", cmd, "invalid value: integer `-1`, expected u32")},
        {"or-null key of the wrong type", R"({"exitSide":3,"targetBlockId":1})", false,
         invalid("exitSide", cmd, "invalid type: integer `3`, expected a string")},
        {"u32 past its width", R"({"targetBlockId":4294967296})", false,
         invalid("targetBlockId", cmd, "invalid value: integer `4294967296`, expected u32")},
        {"an integral float is not an integer", R"({"targetBlockId":3.0})", false,
         invalid("targetBlockId", cmd, "invalid type: floating point `3.0`, expected u32")},
        {"an array element of the wrong type", R"({"targetBlockId":1,"speeds":[1,"2"],"offsets":{}})", false,
         invalid("speeds", cmd, "invalid type: string \"2\", expected f64")},
        {"a map keyed by something else than ids", R"({"targetBlockId":1,"speeds":[],"offsets":{"a":1}})", false,
         invalid("offsets", cmd, "")},
        {"a payload that is not an object holds no keys", "[1,2]", false,
         invalid("targetBlockId", cmd, "command test:travel missing required key targetBlockId")},
        {"a text that is not JSON", "\x01\x02not json", false,
         invalid("trainId", cmd, "the arguments are not JSON: expected value at line 1 column 1")},
        {"nested too deeply", std::string(200, '[') + std::string(200, ']'), false,
         invalid("trainId", cmd, "the arguments are not JSON: recursion limit exceeded at line 1 column 129")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = call(cmd, c.args);
        EXPECT_TRUE(r.handled);
        EXPECT_EQ(r.ok, c.ok) << r.value;
        // Wrapping the name in a string_view compares the text; two const char* would compare
        // addresses. The expected value of this case is built with an empty reason and is not
        // compared.
        if (std::string_view(c.name) == "a map keyed by something else than ids") {
            // The reader's own wording; only the frame is fixed here.
            EXPECT_TRUE(r.value.starts_with(R"("invalid args `offsets` for command `test:travel`: )")) << r.value;
        } else {
            EXPECT_EQ(r.value, c.value);
        }
    }
}

// Covers the edges of a required u32, from 0 to the largest value 4294967295, and the payloads
// that hold no key at all.
TEST_F(DispatcherTest, IdArgumentForms) {
    struct Case {
        const char* args;
        const char* reason;  // null: accepted
    };
    // An empty text and a bare null count as payloads without keys, so they give the missing-key
    // reason, while {"id":null} has the key and fails on its type. 1e2 is a whole number but is
    // read as the float 100.0 and refused.
    const Case cases[] = {
        {R"({"id":7})", nullptr},
        {R"({"id":0})", nullptr},
        {R"({"id":4294967295})", nullptr},
        {"{}", "command test:id missing required key id"},
        {"", "command test:id missing required key id"},
        {"null", "command test:id missing required key id"},
        {R"({"id":"7"})", "invalid type: string \"7\", expected u32"},
        {R"({"id":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"id":1.5})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"id":1e2})", "invalid type: floating point `100.0`, expected u32"},
        {R"({"id":null})", "invalid type: null, expected u32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Reply r = call("test:id", c.args);
        EXPECT_TRUE(r.handled);
        EXPECT_EQ(r.ok, c.reason == nullptr) << r.value;
        // For accepted forms the success flag is all that is checked.
        if (c.reason) EXPECT_EQ(r.value, invalid("id", "test:id", c.reason));
    }
}

TEST_F(DispatcherTest, NamesMatchExactlyAndUnknownOnesAreNotHandled) {
    // test:ID differs from the registered test:id in case alone.
    for (const char* name : {"get_log_history ", "Get_log_history", "get_log", "get_log_historyx", "", "test:ID"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(call(name, "{}").handled);
    }
    // A command of the table whose body a later step brings is unknown too.
    EXPECT_FALSE(call("undo", "{}").handled);

    // The host answers for an unhandled name, with the name as sent.
    HostRouter host(shell_, &dispatcher_);
    std::string reply;
    bool handled = host.invoke("Get_tracks", "{}", [&](bool, std::string v) { reply = std::move(v); });
    // The router reports the miss as false and the command_not_found_error text keeps the capital
    // of Get_tracks as it was sent.
    EXPECT_FALSE(handled);
    EXPECT_EQ(command_not_found_error("Get_tracks"), R"("Command Get_tracks not found")");
}

TEST_F(DispatcherTest, StatesAreFetchedBeforeArgumentsAndNameTheKeyAndCommand) {
    // Both the state and the id are wrong here, so a reply that names the state shows which of the
    // two is looked up first.
    Reply r = call("test:state", R"({"id":"bad"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, json_string(state_not_managed_text("someState", "test:state")));
    EXPECT_NE(r.value.find("`someState`"), std::string::npos);
    EXPECT_NE(r.value.find("`test:state`"), std::string::npos);

    // The dispatcher exists already and the same call now succeeds: states are looked up when a
    // command is called, not when it is added.
    shell_.states().manage(std::make_shared<SomeState>());
    r = call("test:state", R"({"id":1})");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, "42");
}

TEST_F(DispatcherTest, AWrapperFetchesTheStatesThenReadsTheArgumentStruct) {
    const std::string cmd = "test:move";
    // The id is bad as well, so this shows that the wrapper too asks for the state before the
    // arguments.
    EXPECT_EQ(call(cmd, R"({"id":"bad"})").value, json_string(state_not_managed_text("someState", cmd)));
    shell_.states().manage(std::make_shared<SomeState>());
    struct Case {
        const char* args;
        bool ok;
        std::string value;
    };
    // In [41,3,"-",1] the 41 is the state's value, 3 the id, "-" stands for no side and 1 is the
    // size of the default speeds. A missing exitSide and a null one give the same reply, whereas a
    // null speeds is refused.
    const Case cases[] = {
        {R"({"id":3,"exitSide":"End","speeds":[1,2]})", true, R"([41,3,"End",2])"},
        {R"({"id":3,"exitSide":null})", true, R"([41,3,"-",1])"},
        {R"({"id":3})", true, R"([41,3,"-",1])"},
        {R"({"exitSide":4})", false, invalid("id", cmd, "command test:move missing required key id")},
        {R"({"id":3,"exitSide":4,"speeds":"x"})", false,
         invalid("exitSide", cmd, "invalid type: integer `4`, expected a string")},
        {R"({"id":3,"speeds":null})", false, invalid("speeds", cmd, "invalid type: null, expected a sequence")},
        {"\x01raw", false, invalid("id", cmd, "the arguments are not JSON: expected value at line 1 column 1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Reply r = call(cmd, c.args);
        EXPECT_EQ(r.ok, c.ok) << r.value;
        EXPECT_EQ(r.value, c.value);
    }
}

TEST_F(DispatcherTest, AnExceptionInABodyBecomesAnErrorReply) {
    // The dispatcher catches what a main-thread body throws and replies with the exception's text
    // as a JSON string, without the task wording that the next test expects.
    Reply r = call("test:throws", "{}");
    EXPECT_TRUE(r.handled);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, R"("wheel fell off")");
    // And the dispatcher keeps working.
    EXPECT_TRUE(call("test:id", R"({"id":1})").ok);
}

// A task's own failure is worded as the task runtime words it, with the
// task's id, whatever the body threw.
TEST(DispatcherTasks, ATaskThatFailsOnItsOwnIsNamedByItsId) {
    // Locals are destroyed in reverse, so the dispatcher goes before the runtime and the shell it
    // was built from.
    FakeShell shell;
    TaskRuntime runtime(1, 1);
    CommandDispatcher dispatcher(shell, runtime);
    dispatcher.add_extra("test:task_ok", CommandRuns::Task, [](CommandContext&) -> Result<std::string> { return "1"; });
    dispatcher.add_extra("test:task_throws", CommandRuns::Task, [](CommandContext&) -> Result<std::string> {
        throw std::runtime_error("wheel \"fell\" off\n\x01");
    });
    dispatcher.add_extra("test:task_bad_alloc", CommandRuns::Task,
                         [](CommandContext&) -> Result<std::string> { throw std::bad_alloc(); });
    // An int carries no message, so the reply ends after "panicked".
    dispatcher.add_extra("test:task_throws_int", CommandRuns::Task,
                         [](CommandContext&) -> Result<std::string> { throw 7; });

    // The reply may come on a thread of the runtime, so a promise hands it over and this lambda
    // blocks until it is there. A promise takes one value, so a second reply would throw from
    // set_value.
    auto call = [&](std::string_view name) {
        std::promise<Reply> promise;
        auto done = promise.get_future();
        EXPECT_TRUE(dispatcher.invoke(name, "{}", [&](bool ok, std::string value) {
            promise.set_value(Reply{true, ok, std::move(value)});
        }));
        // get() alone would block without saying which command is stuck.
        EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
        return done.get();
    };
    struct Case {
        const char* command;
        bool ok;
        std::string value;
    };
    // The task ids in the expected texts count the calls made so far, so the order of the cases
    // matters: test:task_throws is the second call and is named task 2.
    const Case cases[] = {
        {"test:task_ok", true, "1"},
        {"test:task_throws", false, json_string(R"(task 2 panicked with message "wheel \"fell\" off\n\u{1}")")},
        {"test:task_bad_alloc", false, json_string(R"(task 3 panicked with message "std::bad_alloc")")},
        {"test:task_throws_int", false, json_string("task 4 panicked")},
    };
    for (const Case& c : cases) {
        const Reply r = call(c.command);
        EXPECT_EQ(r.ok, c.ok) << c.command;
        EXPECT_EQ(r.value, c.value) << c.command;
    }
    // After the shutdown a task command is still handled, as the lambda expects, but gets an error
    // reply. The refused call uses up the next id, 5.
    runtime.shutdown();
    const Reply refused = call("test:task_ok");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, json_string("task 5 was cancelled"));
}

TEST_F(DispatcherTest, OnlyCommandsOfTheTableCanBeAddedByName) {
    // add() accepts names of the page's command table, and this one is not in it. The "test:"
    // names got in through add_extra.
    EXPECT_FALSE(dispatcher_.add("get_everything", [](CommandContext&) -> Result<std::string> { return "1"; }));
    EXPECT_FALSE(call("get_everything", "{}").handled);
}

TEST(CommandTable, HasEachOfItsNamesOnceAndFiveTasks) {
    auto table = page_command_table();
    // Together with the inserts below this means 160 different names, since a repeated one makes
    // its insert report false.
    EXPECT_EQ(table.size(), 160u);
    std::set<std::string_view> names;
    std::set<std::string_view> tasks;
    for (const auto& command_spec : table) {
        EXPECT_TRUE(names.insert(command_spec.name).second) << command_spec.name;
        if (command_spec.runs == CommandRuns::Task) tasks.insert(command_spec.name);
    }
    // Comparing sets leaves the order of the rows in the table free.
    EXPECT_EQ(tasks, (std::set<std::string_view>{"submit_feedback", "export_feedback", "check_for_update",
                                                  "parse_voice_command", "install_voice_model"}));
    EXPECT_EQ(find_page_command("get_all_tracks")->runs, CommandRuns::Main);
    EXPECT_EQ(find_page_command("get_all_Tracks"), nullptr);
}

TEST_F(DispatcherTest, ANameTakenAlreadyIsRefusedAndTheFirstBodyStays) {
    // The returned body keeps the pointer, not the text, so json must outlive it; the string
    // literals passed below do.
    auto reply_of = [](const char* json) {
        return [json](CommandContext&) -> Result<std::string> { return std::string(json); };
    };
    ASSERT_TRUE(dispatcher_.add("greet", reply_of("1")));
    auto again = dispatcher_.add("greet", reply_of("2"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "the command greet is registered already");
    // test:id was added with add_extra in the constructor, so this refusal covers that path as
    // well as add().
    EXPECT_FALSE(dispatcher_.add_extra("test:id", CommandRuns::Main, reply_of("3")));
    EXPECT_EQ(call("greet", "{}").value, "1");
    // The reply echoes the id through the first body; the refused one would have given 3.
    EXPECT_EQ(call("test:id", R"({"id":5})").value, "5");
}

// Who owns each command of the table: every area's bodies are registered on
// their own, so a name two areas both register is caught even though the
// dispatcher would quietly keep the first. The names without any body yet
// are listed, not failed.
TEST(CommandTable, EachCommandHasOneOwner) {
    // Maps a command's name to the areas that registered it; a sound table ends with one area per
    // entry.
    std::map<std::string, std::vector<std::string>> owners;
    for (const CommandArea& area : page_command_areas()) {
        // A new dispatcher for each area, so a name taken by an earlier area is not refused here
        // and both owners end up in the list.
        FakeShell shell;
        TaskRuntime runtime(1, 1);
        CommandDispatcher dispatcher(shell, runtime);
        area.register_commands(dispatcher);
        for (const auto& name : dispatcher.registered_names()) {
            EXPECT_NE(find_page_command(name), nullptr) << name << " of " << area.name;
            owners[name].emplace_back(area.name);
        }
    }
    // Gathered for the printed summary; a name in it fails nothing.
    std::string without_body;
    for (const auto& command_spec : page_command_table()) {
        auto it = owners.find(std::string(command_spec.name));
        if (it == owners.end() || it->second.empty()) {
            without_body += fmt::format(" {}", command_spec.name);
            continue;
        }
        EXPECT_EQ(it->second.size(), 1u) << command_spec.name << " is registered by "
                                         << fmt::format("{}", fmt::join(it->second, ", "));
    }

    // What the program registers is exactly that: one body per owned name.
    FakeShell shell;
    TaskRuntime runtime(1, 1);
    CommandDispatcher dispatcher(shell, runtime);
    register_page_commands(dispatcher);
    std::size_t owned = 0;
    // Counts names with at least one owner. A name with two owners still counts once, as the
    // dispatcher keeps one body for it.
    for (const auto& [name, list] : owners) owned += list.empty() ? 0 : 1;
    EXPECT_EQ(dispatcher.registered_names().size(), owned);

    std::printf("registered %zu of %zu commands\nno body yet:%s\n", owned, page_command_table().size(),
                without_body.c_str());
}

}  // namespace
}  // namespace ferrovanta
