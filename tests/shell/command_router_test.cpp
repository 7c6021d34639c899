/*
 * Checks how a page command travels from invoke to its reply, first through a CommandTable of
 * registered handlers, then through a HostRouter that answers shell: commands against a FakeShell
 * and hands other names to an inner table. Arguments and replies are JSON text in both directions,
 * so an expected string value carries its own quotes. The return value of invoke tells whether the
 * name was found, while the reply callback carries success and value and may run later or on
 * another thread. The call helper covers replies that come at once; tests of delayed replies pass
 * their own callback.
 */
#include "shell/command_router.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "shell/fake_shell.h"
#include "shell/task_runtime.h"

namespace ferrovanta::command_router_test {
namespace {

struct Reply {
    bool ok = false;
    std::string value;
};

// Calls the router and keeps the reply, when one came synchronously.
std::optional<Reply> call(CommandRouter& router, std::string_view name, std::string args, bool* found = nullptr) {
    // The callback writes to this local through a reference, so the helper suits only commands
    // that reply before invoke returns. An empty result means that no reply came during the call.
    std::optional<Reply> reply;
    bool f = router.invoke(name, std::move(args), [&](bool ok, std::string value) { reply = Reply{ok, std::move(value)}; });
    if (found) *found = f;
    return reply;
}

TEST(CommandTable, SyncAsyncAndUnknownCommands) {
    // Declared before the table, so it is destroyed after it and outlives the handler that refers
    // to it.
    TaskRuntime runtime(1, 1);
    CommandTable table;
    table.add("add", [](const std::string& args) -> Result<std::string> {
        // Errors are JSON text as well: json_string turns bad into a quoted "bad", which is what
        // the failing call below expects.
        if (args != "{\"a\":1}") return Err(json_string("bad"));
        return std::string("2");
    });
    table.add_async("later", [&](std::string, Responder respond) {
        // The responder is copied into the task, so the reply can still be sent after this handler
        // has returned.
        runtime.spawn([respond] { respond(true, "\"done\""); });
    });

    auto ok = call(table, "add", "{\"a\":1}");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->ok);
    EXPECT_EQ(ok->value, "2");
    auto bad = call(table, "add", "{}");
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->ok);
    EXPECT_EQ(bad->value, "\"bad\"");

    // This reply comes from a runtime thread, possibly after invoke has returned, so a promise
    // carries it over and get() waits for it.
    std::promise<Reply> later;
    EXPECT_TRUE(table.invoke("later", "{}", [&](bool o, std::string v) { later.set_value({o, v}); }));
    auto r = later.get_future().get();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, "\"done\"");

    // Starts as true, so the false checked below must have been written by the call.
    bool found = true;
    // An unknown name calls nobody back. The false return is the one sign of it, and the error
    // text is made separately by command_not_found_error.
    EXPECT_FALSE(call(table, "nope", "{}", &found));
    EXPECT_FALSE(found);
    EXPECT_EQ(command_not_found_error("nope"), "\"Command nope not found\"");
}

TEST(CommandTable, AnAsyncCommandRepliesExactlyOnceEvenWhenItForgets) {
    CommandTable table;
    table.add_async("twice", [](std::string, Responder respond) {
        // The first response wins and the second is dropped without an error, so the caller hears
        // "1" and nothing more.
        respond(true, "1");
        respond(true, "2");
    });
    // Returns without using its responder. The caller still gets a failure reply, and gets it
    // before invoke returns, since call sees it.
    table.add_async("never", [](std::string, Responder) {});
    std::vector<std::string> replies;
    table.invoke("twice", "{}", [&](bool, std::string v) { replies.push_back(v); });
    EXPECT_EQ(replies, std::vector<std::string>{"1"});
    std::optional<Reply> dropped = call(table, "never", "{}");
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(dropped->ok);
}

TEST(HostRouter, OpenUrlSendsOnlyWebMailAndPhoneLinksToTheDesktop) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // The scheme is compared without regard to case, http needs both slashes (http:/x is refused),
    // and a line feed spoils an otherwise good address.
    const Case cases[] = {
        {"https://example.org/a?b=c", true}, {"HTTP://example.org", true}, {"mailto:a@b.c", true},
        {"tel:+33123", true},               {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"app://localhost/x", false},        {"http:/x", false},            {"https://a\nb", false},
        {"no-scheme", false},
    };
    for (const auto& c : cases) {
        // A new shell for each case, so the count of opened links is exactly 0 or 1.
        FakeShell shell;
        HostRouter router(shell, nullptr);
        nlohmann::json args = {{"url", c.url}};
        auto reply = call(router, "shell:open_url", args.dump());
        ASSERT_TRUE(reply) << c.url;
        // A refused link is a failure reply to a known command, and nothing reaches the desktop.
        EXPECT_EQ(reply->ok, c.allowed) << c.url;
        EXPECT_EQ(shell.opened_externally().size(), c.allowed ? 1u : 0u) << c.url;
    }
}

TEST(HostRouter, FileDialogsReplyAPathAListOrNull) {
    FakeShell shell;
    HostRouter router(shell, nullptr);
    std::vector<Reply> replies;
    // Dialog replies come when on_answer is called, long after invoke has returned, so they are
    // gathered in a vector that lives through the whole test.
    auto keep = [&](bool ok, std::string v) { replies.push_back({ok, v}); };
    router.invoke("shell:open_file_dialog",
                  R"({"title":"Open","filters":[{"name":"Layouts","extensions":["fvx"]}],"defaultPath":"/tmp","multiple":true})",
                  keep);
    router.invoke("shell:open_file_dialog", R"({"title":"Open"})", keep);
    router.invoke("shell:save_file_dialog", R"({"title":"Save","defaultPath":"a.fvx"})", keep);
    auto dialogs = shell.file_dialogs();
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_TRUE(dialogs[0].request.multiple);
    ASSERT_EQ(dialogs[0].request.filters.size(), 1u);
    EXPECT_EQ(dialogs[0].request.filters[0].extensions, std::vector<std::string>{"fvx"});
    EXPECT_EQ(dialogs[2].request.kind, FileDialogRequest::Kind::Save);
    EXPECT_EQ(dialogs[2].request.default_path, "a.fvx");
    EXPECT_TRUE(replies.empty());

    // The shape of the reply follows the request: a list where multiple was set, a single string
    // for the save dialog, and null when the dialog was answered with no choice.
    dialogs[0].on_answer(std::vector<std::string>{"/a.fvx", "/b.fvx"});
    dialogs[1].on_answer(std::nullopt);
    dialogs[2].on_answer(std::vector<std::string>{"/c d.fvx"});
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].value, R"(["/a.fvx","/b.fvx"])");
    EXPECT_EQ(replies[1].value, "null");
    EXPECT_EQ(replies[2].value, R"("/c d.fvx")");

    // A filter whose name is a number fails at once, without waiting for an answer from a dialog.
    auto bad = call(router, "shell:open_file_dialog", R"({"filters":[{"name":1}]})");
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->ok);
}

TEST(HostRouter, EmitReachesTheBackEndsListenersAndOthersPassThrough) {
    FakeShell shell;
    CommandTable table;
    table.add("ping", [](const std::string&) -> Result<std::string> { return std::string("\"pong\""); });
    HostRouter router(shell, &table);
    std::vector<std::string> heard;
    shell.listen("page-said", [&](const std::optional<std::string>& p) { heard.push_back(p.value_or("none")); });

    auto r = call(router, "shell:emit", R"({"event":"page-said","payload":{"b":1,"a":[true]}})");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok);
    // The payload reaches the listener as compact JSON with its keys sorted: b, a on the way in
    // becomes a, b here.
    EXPECT_EQ(heard, std::vector<std::string>{R"({"a":[true],"b":1})"});
    auto illegal = call(router, "shell:emit", R"({"event":"bad name"})");
    ASSERT_TRUE(illegal);
    EXPECT_FALSE(illegal->ok);

    auto revealed = call(router, "shell:reveal_item_in_dir", R"({"path":"/home/u/a.fvx"})");
    ASSERT_TRUE(revealed && revealed->ok);
    EXPECT_EQ(shell.revealed(), std::vector<std::string>{"/home/u/a.fvx"});

    // Has no shell: prefix and is not the router's own, so the inner table answers it.
    EXPECT_EQ(call(router, "ping", "{}")->value, "\"pong\"");
    bool found = true;
    call(router, "shell:nothing", "{}", &found);
    EXPECT_FALSE(found);
    // Broken JSON is not the same as an unknown command: the name is found and the reply is a
    // failure.
    auto not_json = call(router, "shell:emit", "{oops");
    ASSERT_TRUE(not_json);
    EXPECT_FALSE(not_json->ok);
}

}  // namespace
}  // namespace ferrovanta::command_router_test
