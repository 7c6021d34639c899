/*
 * Sends print_window and greet to a dispatcher as JSON text and compares the raw reply. For
 * printing it also looks at what the fake shell recorded, because a successful reply alone does
 * not show that a print took place or with which paper. Printing is left as a pending shell task,
 * so the tests run the pending tasks themselves before they look.
 */
#include "commands/queries.h"

#include <gtest/gtest.h>

#include "commands/dispatch_fixture.h"
#include "commands/dispatcher.h"
#include "shell/fake_shell.h"
#include "shell/task_runtime.h"

namespace ferrovanta::queries_test {
namespace {

class QueryCommandsTest : public ::testing::Test {
protected:
    QueryCommandsTest() { register_query_commands(dispatcher_); }

    std::pair<bool, std::string> call(std::string_view name, std::string args) {
        return testing::call_handled(shell_, dispatcher_, name, std::move(args), testing::MainThreadTasks::Leave);
    }

    FakeShell shell_;
    TaskRuntime runtime_{1, 1};
    // Built from the shell and the runtime alone, without services, and declared after both
    // because it refers to them.
    CommandDispatcher dispatcher_{shell_, runtime_};
};

TEST_F(QueryCommandsTest, PrintWindowAcceptsNoneOrAWholePageSetup) {
    struct Case {
        const char* args;
        const char* error;  // null: prints
    };
    // A page may be an object or an array in field order. The unknown key x is ignored, but no
    // field may be left out: the fifth row lacks three, and the error names width_mm, the first of
    // them.
    const Case cases[] = {
        {"{}", nullptr},
        {R"({"page":null})", nullptr},
        {R"({"page":{"paper":"A4","width_mm":210,"height_mm":297,"landscape":true,"margin_mm":10,"x":1}})", nullptr},
        {R"({"page":["A3",297,420.5,false,0]})", nullptr},
        {R"({"page":{"paper":"A4","landscape":true}})",
         R"("invalid args `page` for command `print_window`: missing field `width_mm`")"},
        {R"({"page":["A3",297,420,false]})",
         R"("invalid args `page` for command `print_window`: invalid length 4, expected struct PageSetup with 5 elements")"},
        {R"({"page":{"paper":"A4","width_mm":"210","height_mm":297,"landscape":true,"margin_mm":10}})",
         R"("invalid args `page` for command `print_window`: invalid type: string \"210\", expected f64")"},
    };
    // A running total: the four accepted rows each add one, and a refused row must leave it
    // unchanged.
    int prints = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto [ok, value] = call("print_window", c.args);
        shell_.run_pending();
        EXPECT_EQ(ok, c.error == nullptr) << value;
        if (c.error) {
            EXPECT_EQ(value, c.error);
        } else {
            EXPECT_EQ(value, "null");
            ++prints;
        }
        EXPECT_EQ(shell_.prints(), prints);
    }

    // The shell is told the paper: the array's values in field order, then none.
    ASSERT_TRUE(call("print_window", R"({"page":["iso-a3",297,420,false,10]})").first);
    shell_.run_pending();
    EXPECT_EQ(shell_.last_print_paper(), (PrintPaper{"iso-a3", 297, 420, false, 10}));
    // Printing without a page must clear the recorded paper, not keep the iso-a3 sheet of the call
    // before.
    ASSERT_TRUE(call("print_window", "{}").first);
    shell_.run_pending();
    EXPECT_EQ(shell_.last_print_paper(), std::nullopt);

    // The arguments are valid, so the error can only come from the absent window. This stays last,
    // since the window is not put back.
    shell_.set_main_window_exists(false);
    auto [ok, value] = call("print_window", "{}");
    EXPECT_FALSE(ok);
    EXPECT_EQ(value, R"("The calling web view belongs to no window")");
}

TEST_F(QueryCommandsTest, GreetNamesTheCaller) {
    EXPECT_EQ(call("greet", R"({"name":"Émile"})"), std::make_pair(true, std::string(R"("Hello, Émile! The back end greets you.")")));
    EXPECT_EQ(call("greet", "{}").second,
              R"("invalid args `name` for command `greet`: command greet missing required key name")");
}

}  // namespace
}  // namespace ferrovanta::queries_test
