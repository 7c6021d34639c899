// The page's command calls as the desktop window reads them, without a display.
#include "hosts/desktop/page_message.h"

#include <gtest/gtest.h>

#include <string>

namespace ferrovanta::page_message_test {
namespace {

// Text of `depth` arrays, one inside the other: 3 gives [[[]]]. It is valid JSON at any depth
// above 0, so a case built on it can fail through its depth alone.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(PageMessage, CallsAreReadAndEveryUnreadableOneThatCanBeAnsweredIs) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<double> id;
        std::string command;
        std::string args_json;
        std::string error_starts;  // empty: the call runs
    };
    // args_json is compared as text, so the first case also pins the key order: path is sent
    // first, but b comes back first. Absent and null arguments both read as {}.
    const Case cases[] = {
        {"a call", R"({"id":7,"cmd":"load_project","args":{"path":"a.fvx","b":[1.5,null]}})", 7, "load_project",
         R"({"b":[1.5,null],"path":"a.fvx"})", ""},
        {"no arguments", R"({"id":1,"cmd":"undo"})", 1, "undo", "{}", ""},
        {"null arguments", R"({"id":1,"cmd":"undo","args":null})", 1, "undo", "{}", ""},
        {"no command", R"({"id":2,"args":{}})", 2, "", "", "The call names no command"},
        {"a command that is no text", R"({"id":2,"cmd":5})", 2, "", "", "The call names no command"},
        {"arguments nested 100,000 deep", R"({"id":3,"cmd":"shell:emit","args":)" + nested(100000) + "}", 3, "", "",
         "The call is not readable: recursion limit exceeded"},
        {"arguments within the limit", R"({"id":4,"cmd":"x","args":)" + nested(100) + "}", 4, "x", nested(100), ""},
        {"no id: nothing to answer", R"({"cmd":"undo"})", std::nullopt, "", "", "The call is not readable"},
        {"not JSON", "id=1", std::nullopt, "", "", "The call is not readable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageCall call = read_page_call(c.text);
        EXPECT_EQ(call.id, c.id);
        // Any text starts with an empty string, so this line tests just the refused calls; for the
        // others the block below asks for an exactly empty error. A refused call's command and
        // args_json are not compared.
        EXPECT_TRUE(call.error.starts_with(c.error_starts)) << call.error;
        if (c.error_starts.empty()) {
            EXPECT_EQ(call.error, "");
            EXPECT_EQ(call.command, c.command);
            EXPECT_EQ(call.args_json, c.args_json);
        }
    }
}

}  // namespace
}  // namespace ferrovanta::page_message_test
