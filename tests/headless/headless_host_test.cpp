/*
 * Drives a headless host over loopback HTTP, the way a browser page or a script would, and checks
 * its replies, its event stream and its shell state. For the fixture tests, SetUp fills a command
 * table, starts the host on a port it reports, and runs its main loop on a second thread, so the
 * test body plays the client and also calls the shell directly. Emitted events are queued, drained
 * by the main loop, and read back through stream clients that see ids and batch sizes. Flags
 * shared between the two threads are atomic, and settle() is the barrier to use before checking
 * that something did not happen. The tests at the end need no such host: one spawns the real
 * program, the others exercise the event ring directly.
 */
#include "hosts/headless/headless_host.h"

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <mutex>
#include <thread>

#include "shell/embedded_assets.h"
#include "shell/page_assets.h"
#include "shell/task_runtime.h"
#include "support/headless_child.h"
#include "support/loopback_http.h"

namespace ferrovanta::headless_host_test {
namespace {

using nlohmann::json;
using testing::EventStreamClient;
using testing::Headers;
using testing::LoopbackClient;
namespace fs = std::filesystem;

// A host with test commands, its main loop on a thread of its own.
class HeadlessHostTest : public ::testing::Test {
protected:
    // The order matters: the commands are registered before the host that is given the table,
    // start() must yield the port before clients can be made, and run() comes last because it
    // holds its thread until exit.
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart; the directory is
        // emptied first because an earlier run may have left one under the same id.
        data_dir_ = fs::temp_directory_path() / fmt::format("ferrovanta-headless-{}", ::getpid());
        fs::remove_all(data_dir_);
        fs::create_directories(data_dir_);
        commands_.add("test:echo", [](const std::string& args) -> Result<std::string> { return args; });
        commands_.add("test:fail", [](const std::string&) -> Result<std::string> {
            return Err(std::string(R"({"key":"errors.test","params":{"n":"1"}})"));
        });
        // Holds the thread that runs the command until a test sets release_busy_. busy_started_ is
        // raised first, so a test can wait until the hold has really begun before it emits.
        commands_.add("test:busy", [this](const std::string&) -> Result<std::string> {
            busy_started_ = true;
            while (!release_busy_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::string("null");
        });
        // Replies later from the task runtime, after pushing an event from there.
        commands_.add_async("test:later", [this](std::string args, Responder respond) {
            // Captures args and respond by value, since the task may run after this handler has
            // returned. The event is emitted before the reply, so a client that has its reply
            // knows the event is already queued.
            runtime_.spawn_blocking([this, args, respond] {
                (void)host_->shell().emit("test-pushed", args);
                respond(true, "\"later\"");
            });
        });
        HeadlessOptions options;
        options.data_dir = data_dir_;
        options.token = "secret-token";
        host_ = std::make_unique<HeadlessHost>(options, &commands_);
        auto port = host_->start();
        // A failed start leaves SetUp here with main_ not yet a thread, which is one reason
        // TearDown asks joinable() first.
        ASSERT_TRUE(port.has_value()) << port.error();
        port_ = *port;
        main_ = std::thread([this] { exit_code_ = host_->run(); });
    }

    // Releases test:busy before anything else: a main loop still held in that command could not
    // act on the exit request, and the join would hang. The host is destroyed only after the join,
    // because run() is still using it until then.
    void TearDown() override {
        release_busy_ = true;
        host_->shell().request_exit(0);
        // Not joinable if the start failed or if the test has already joined the loop itself, as
        // the close-request test does.
        if (main_.joinable()) main_.join();
        host_.reset();
        runtime_.shutdown();
        fs::remove_all(data_dir_);
    }

    Headers auth() const { return {{"X-Ferrovanta-Token", "secret-token"}}; }

    // Uses client_, which is null until make_client() has run, so a test must call that before
    // post() or get().
    testing::HttpReply post(const std::string& target, const std::string& body) {
        return client_->request("POST", target, body, auth());
    }
    testing::HttpReply get(const std::string& target) { return client_->request("GET", target, "", auth()); }

    // Waits until the main loop has run everything posted so far.
    void settle() {
        // The task writes to this local by reference; the wait below keeps the frame alive until
        // it has. If run_on_main refuses the task, the ASSERT returns before the wait, which would
        // otherwise not end.
        std::atomic<bool> done{false};
        ASSERT_TRUE(host_->shell().run_on_main([&] { done = true; }).has_value());
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    fs::path data_dir_;
    TaskRuntime runtime_{1, 2};
    CommandTable commands_;
    std::unique_ptr<HeadlessHost> host_;
    std::uint16_t port_ = 0;
    std::thread main_;
    // Stays -1 until run() has returned, so an exit code of 0 can be told from a loop that is
    // still going.
    std::atomic<int> exit_code_{-1};
    std::atomic<bool> busy_started_{false};
    std::atomic<bool> release_busy_{false};
    // Created on demand, as several tests read just the event stream and need no request client.
    std::unique_ptr<LoopbackClient> client_ = nullptr;

    void make_client() { client_ = std::make_unique<LoopbackClient>(port_); }
};

// The status tells the three outcomes apart: 200 carries the command's value as the body, 400 its
// error text, 404 a JSON string naming the unknown command.
TEST_F(HeadlessHostTest, InvokeRepliesWithValueErrorOrNotFound) {
    make_client();
    auto ok = post("/invoke/test:echo", R"({"a":[1,2]})");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"a":[1,2]})");
    EXPECT_EQ(ok.headers["content-type"], "application/json");

    auto failed = post("/invoke/test:fail", "{}");
    EXPECT_EQ(failed.status, 400);
    EXPECT_EQ(json::parse(failed.body)["key"], "errors.test");

    auto missing = post("/invoke/no_such", "{}");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"("Command no_such not found")");
    // The name is percent-decoded before the lookup, so %2F becomes part of the command name and
    // does not split the path.
    EXPECT_EQ(post("/invoke/a%2Fb", "{}").body, R"("Command a/b not found")");

    // The reply is written when respond is called on the task runtime, so this request stays open
    // past the handler's return.
    auto later = post("/invoke/test:later", "{}");
    EXPECT_EQ(later.status, 200);
    EXPECT_EQ(later.body, R"("later")");

    // A refused address gives an error reply and must also leave no trace in the list of opened
    // addresses; the status alone would not show that.
    auto url = post("/invoke/shell:open_url", R"({"url":"file:///etc/passwd"})");
    EXPECT_EQ(url.status, 400);
    EXPECT_TRUE(host_->shell().opened_externally().empty());
    EXPECT_EQ(client_->request("GET", "/invoke/test:echo", "", auth()).status, 405);
}

// A batch answers each call as it would have been answered alone, in order,
// the later replies (from the task runtime) included; a malformed batch runs
// nothing.
TEST_F(HeadlessHostTest, ABatchAnswersEachCallInOrder) {
    make_client();
    // The two adjacent literals join into one array of five calls. test:later comes without an
    // arguments element, which shows that it may be left out.
    auto batch = post("/invoke", R"([["test:echo",{"n":1}],["test:fail",{}],["no_such",{}],["test:later"],)"
                                 R"(["test:echo",{"n":[2]}]])");
    ASSERT_EQ(batch.status, 200);
    auto replies = json::parse(batch.body);
    ASSERT_EQ(replies.size(), 5u);
    EXPECT_EQ(replies[0], json::parse(R"([200,{"n":1}])"));
    // Each reply is a pair of status and value, so a failing call is reported in its own slot
    // while the batch as a whole still answers 200.
    EXPECT_EQ(replies[1][0], 400);
    EXPECT_EQ(replies[1][1]["key"], "errors.test");
    EXPECT_EQ(replies[2], json::parse(R"([404,"Command no_such not found"])"));
    EXPECT_EQ(replies[3], json::parse(R"([200,"later"])"));
    EXPECT_EQ(replies[4], json::parse(R"([200,{"n":[2]}])"));
    // An empty batch is well formed and gives an empty list, unlike the empty body below, which is
    // not JSON and gives 400.
    EXPECT_EQ(post("/invoke", "[]").body, "[]");

    // Counts runs of a call that must not happen. The third bad batch begins with a valid
    // shell:emit and goes wrong only in its second call, whose arguments are an array, so a host
    // that checked calls as it ran them would raise this to 1.
    std::atomic<int> heard{0};
    host_->shell().listen("batch-said", [&](const std::optional<std::string>&) { ++heard; });
    for (const char* bad : {"{}", "[1]", R"([["shell:emit",{"event":"batch-said"}],["test:echo",[1]]])",
                            R"([["",{}]])", R"([["test:echo",{},{}]])", "[[", ""}) {
        EXPECT_EQ(post("/invoke", bad).status, 400) << bad;
    }
    // Lets anything a bad batch might have posted to the main loop arrive first; checking at once
    // could pass merely because the event was late.
    settle();
    EXPECT_EQ(heard, 0) << "a malformed batch ran a call";
    EXPECT_EQ(client_->request("GET", "/invoke", "", auth()).status, 405);
    EXPECT_EQ(client_->request("POST", "/invoke", R"([["test:echo",{}]])", {}).status, 401);
}

TEST_F(HeadlessHostTest, EveryRequestNeedsTheTokenAndTheRightHostAndOrigin) {
    make_client();
    // One request and the status it must get. Empty headers mean that no token is sent at all.
    struct Case {
        const char* method;
        const char* target;
        Headers headers;
        int status;
    };
    // Built at run time because the port is part of an origin and differs from run to run.
    const std::string origin = fmt::format("http://127.0.0.1:{}", port_);
    // The wrong header token has the same twelve characters in length as the right one, so it must
    // be refused for its content. The row with a=b in front checks that the token is found among
    // other cookies, and the Origin rows carry a valid token, so their 403 and 200 depend on the
    // origin alone.
    const Case cases[] = {
        {"POST", "/invoke/test:echo", {}, 401},
        {"POST", "/invoke/test:echo", {{"X-Ferrovanta-Token", "wrong-token!"}}, 401},
        {"GET", "/", {}, 401},
        {"GET", "/?token=nope", {}, 401},
        {"GET", "/shell/title", {{"Cookie", "ferrovanta_token=nope"}}, 401},
        {"GET", "/shell/title", {{"Cookie", "a=b; ferrovanta_token=secret-token"}}, 200},
        {"POST", "/invoke/test:echo", {{"X-Ferrovanta-Token", "secret-token"}, {"Origin", "http://evil.example"}}, 403},
        {"POST", "/invoke/test:echo", {{"X-Ferrovanta-Token", "secret-token"}, {"Origin", origin}}, 200},
        {"GET", "/events", {}, 401},
        // The page's icon alone goes without: the browser's own fetch of it may carry no cookie.
        {"GET", "/favicon.png", {}, 200},
        {"GET", "/logo-circle.png", {}, 401},
    };
    for (const auto& c : cases) {
        const char* body = std::string_view(c.method) == "GET" ? "" : "{}";
        EXPECT_EQ(client_->request(c.method, c.target, body, c.headers).status, c.status) << c.method << " " << c.target;
    }
    // A name that only resolves to 127.0.0.1 (DNS rebinding) is refused.
    LoopbackClient rebound(port_, "attacker.example");
    // The token sent here is right, so the refusal can come only from the host name the client
    // gives.
    EXPECT_EQ(rebound.request("GET", "/shell/title", "", auth()).status, 403);

    // The browser's way in: the token in the address sets the cookie, then back to /.
    auto login = client_->request("GET", "/?token=secret-token");
    // The client does not follow the redirect, so the cookie and the target can be checked here.
    // Going on to / also takes the token out of the address.
    EXPECT_EQ(login.status, 303);
    EXPECT_EQ(login.headers["location"], "/");
    EXPECT_EQ(login.headers["set-cookie"], "ferrovanta_token=secret-token; HttpOnly; SameSite=Strict; Path=/");
    auto page = client_->request("GET", "/", "", {{"Cookie", "ferrovanta_token=secret-token"}});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_NE(page.headers["content-security-policy"].find("script-src 'self'"), std::string::npos);
    // The size is compared with the embedded index.html, which ties / to that file without
    // repeating its content here.
    EXPECT_EQ(page.body.size(), find_asset("index.html")->size);
}

TEST_F(HeadlessHostTest, ServesThePageFilesWithTheirTypes) {
    make_client();
    // Walks the whole asset table, so a newly embedded file is covered without touching the test.
    for (std::size_t i = 0; i < kEmbeddedAssetCount; ++i) {
        std::string path = kEmbeddedAssets[i].path;
        auto reply = get("/" + path);
        EXPECT_EQ(reply.status, 200) << path;
        EXPECT_EQ(reply.body.size(), kEmbeddedAssets[i].size) << path;
        EXPECT_EQ(reply.headers["content-type"], mime_type_for(path)) << path;
        // Needed beside the comparison above: both sides of that one come from the same lookup, so
        // a file type without an entry of its own would still match there.
        EXPECT_NE(reply.headers["content-type"], "application/octet-stream") << path;
    }
    EXPECT_EQ(get("/no/such/file.js").status, 404);
    EXPECT_EQ(get("/../CMakeLists.txt").status, 404);
    // index.html exists, so a server that decoded the dots and then resolved them would answer
    // 200; the 404 shows that the path is not resolved that way.
    EXPECT_EQ(get("/%2e%2e/index.html").status, 404);
}

TEST_F(HeadlessHostTest, EventsStreamInOrderAndReplayAfterReconnect) {
    // Connected before the first emit, because a client that names no earlier id gets nothing that
    // was sent before it.
    EventStreamClient first(port_, "secret-token");
    ASSERT_EQ(first.status(), 200);
    // Emits from a thread that is neither the test's nor the main loop's. One thread makes all 102
    // events, so their order is fixed and can be checked exactly.
    std::thread emitter([&] {
        for (int i = 0; i < 100; ++i) (void)host_->shell().emit("tick", fmt::format("{{\"n\":{}}}", i));
        (void)host_->shell().emit("no-payload", std::nullopt);
        (void)host_->shell().emit("pretty", std::string("{\n  \"a\": 1\n}"));
    });
    emitter.join();
    std::uint64_t last_id = 0;
    for (int i = 0; i < 100; ++i) {
        auto e = first.next(10000);
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(e->name, "tick");
        EXPECT_EQ(json::parse(e->data)["n"], i);
        // Ids need only grow here; the batch tests further down demand that they have no gaps.
        EXPECT_GT(e->id, last_id);
        last_id = e->id;
    }
    auto none = first.next(10000);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->data, "null");
    // Compared as parsed JSON, so the test does not depend on how the line breaks in this payload
    // travel through the stream.
    auto pretty = first.next(10000);
    ASSERT_TRUE(pretty);
    EXPECT_EQ(json::parse(pretty->data)["a"], 1);
    first.close();

    // Missed while away: the client names the last id it saw.
    for (int i = 100; i < 150; ++i) (void)host_->shell().emit("tick", fmt::format("{{\"n\":{}}}", i));
    // Makes sure the 50 events have left the queue before the client returns, so that they are
    // replayed and not merely received live.
    settle();
    EventStreamClient again(port_, "secret-token", last_id);
    ASSERT_EQ(again.status(), 200);
    // last_id was last set at tick 99 and not moved on for the two events after it, so the replay
    // has to begin with no-payload, then pretty, then ticks 100 to 149.
    auto replay_none = again.next(10000);
    ASSERT_TRUE(replay_none);
    EXPECT_EQ(replay_none->name, "no-payload");
    again.next(10000);
    for (int i = 100; i < 150; ++i) {
        auto e = again.next(10000);
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(json::parse(e->data)["n"], i);
    }

    // A new client gets only what is sent after it connected.
    EventStreamClient fresh(port_, "secret-token");
    (void)host_->shell().emit("after", std::nullopt);
    // Over 150 earlier events exist by now; that the first one read is "after" shows none of them
    // was replayed.
    auto after = fresh.next(10000);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->name, "after");
}

TEST_F(HeadlessHostTest, AnAsyncCommandRepliesAndAWorkerEventArrives) {
    make_client();
    EventStreamClient events(port_, "secret-token");
    // The arguments travel through the command into the event's payload, which is why the same
    // text is expected from the stream below.
    EXPECT_EQ(post("/invoke/test:later", R"({"x":1})").status, 200);
    auto e = events.next(10000);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "test-pushed");
    EXPECT_EQ(e->data, R"({"x":1})");

    // shell:emit reaches the page and the back end's listeners alike.
    std::atomic<int> heard{0};
    host_->shell().listen("page-said", [&](const std::optional<std::string>&) { ++heard; });
    EXPECT_EQ(post("/invoke/shell:emit", R"({"event":"page-said","payload":[1]})").status, 200);
    auto said = events.next(10000);
    ASSERT_TRUE(said);
    EXPECT_EQ(said->name, "page-said");
    EXPECT_EQ(said->data, "[1]");
    // Read without a settle(), so the listener must have run by the time both the reply and the
    // streamed event are in.
    EXPECT_EQ(heard, 1);
}

// Eight threads emit while the main thread runs a long command: no emit waits,
// and afterwards the stream carries every event, each thread's in order.
TEST_F(HeadlessHostTest, EmitFromEightThreadsWhileTheMainThreadIsBusy) {
    EventStreamClient events(port_, "secret-token");
    // Needs a thread and a client of its own: the reply comes only after release_busy_ is set,
    // which this test does further down.
    std::thread busy([&] {
        LoopbackClient c(port_);
        EXPECT_EQ(c.request("POST", "/invoke/test:busy", "{}", auth()).status, 200);
    });
    while (!busy_started_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // 8 threads with 500 events each make the 4000 events counted below.
    constexpr int kThreads = 8, kPerThread = 500;
    std::vector<std::thread> emitters;
    for (int t = 0; t < kThreads; ++t) {
        emitters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) EXPECT_TRUE(host_->shell().emit("load", fmt::format("[{},{}]", t, i)).has_value());
        });
    }
    for (auto& e : emitters) e.join();  // hangs here if emit waited for the main thread
    // Set only after every emitter has been joined, so all the emits took place while the command
    // was still holding the main thread.
    release_busy_ = true;
    busy.join();

    // Holds the number expected next from each thread. After [3,0] the next event of thread 3 must
    // be [3,1]; [3,2] would mean a loss or a swap, while events of other threads may come in
    // between.
    std::vector<int> next(kThreads, 0);
    for (int n = 0; n < kThreads * kPerThread; ++n) {
        auto e = events.next(10000);
        ASSERT_TRUE(e) << "after " << n << " events";
        auto v = json::parse(e->data);
        int t = v[0], i = v[1];
        EXPECT_EQ(i, next[t]);
        next[t] = i + 1;
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kPerThread));
}

// What is queued at one moment (here: emitted by one task of the main loop,
// before its drain runs) reaches the stream together: each run of compact
// "project-update" events as one batch message; any other event, a payload with
// a line break, a very large payload and a run of one as plain messages.
TEST_F(HeadlessHostTest, EventsQueuedTogetherTravelInBatchesInOrder) {
    EventStreamClient events(port_, "secret-token");
    // 3 << 20 is 3,145,728 characters, and doubled braces stand for single ones in the format
    // string.
    const std::string big = fmt::format(R"({{"path":"scenery.terrain","value":"{}"}})", std::string(3 << 20, 'h'));
    const std::string pretty = "{\n  \"path\": \"mode\"\n}";
    // batch_size is what the client should report for the event: the number of events in the
    // message that carried it, or 0 if it came as a plain message.
    struct Sent {
        std::string name;
        std::optional<std::string> payload;
        std::size_t batch_size;
    };
    // update(2) gives {"path":"trains.entities.2","value":{"n":2}}, on one line and therefore fit
    // for a batch.
    const auto update = [](int n) { return fmt::format(R"({{"path":"trains.entities.{}","value":{{"n":{}}}}})", n, n); };
    std::vector<Sent> sent;
    // Updates 0 to 4 form a run of five, ended by the tick. Update 5 stands alone between the tick
    // and an update without a payload, which is not batched either. Updates 6 and 7 make a run of
    // two, and the big one cuts off update 8, which again goes alone.
    for (int i = 0; i < 5; ++i) sent.push_back({"project-update", update(i), 5});
    sent.push_back({"tick", std::string(R"({"n":1})"), 0});
    sent.push_back({"project-update", update(5), 0});
    sent.push_back({"project-update", std::nullopt, 0});
    sent.push_back({"project-update", pretty, 0});
    sent.push_back({"project-update", update(6), 2});
    sent.push_back({"project-update", update(7), 2});
    sent.push_back({"project-update", big, 0});
    sent.push_back({"project-update", update(8), 0});
    // Emitting from a single main-loop task keeps the drain from running in between. From the test
    // thread a drain could split a run, and the expected sizes would not hold.
    ASSERT_TRUE(host_->shell()
                    .run_on_main([&] {
                        for (const auto& e : sent) (void)host_->shell().emit(e.name, e.payload);
                    })
                    .has_value());
    std::uint64_t last_id = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        auto e = events.next(10000);
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(e->name, sent[i].name) << i;
        if (sent[i].payload == pretty) {
            EXPECT_EQ(json::parse(e->data), json::parse(pretty));
        } else {
            // Uses a plain comparison inside EXPECT_TRUE so that a mismatch prints 80 characters
            // and not the three-megabyte payload.
            EXPECT_TRUE(e->data == sent[i].payload.value_or("null")) << i << ": " << e->data.substr(0, 80);
        }
        EXPECT_EQ(e->batch_size, sent[i].batch_size) << i;
        // The first event has no predecessor to compare with. After it, ids rise by exactly one,
        // inside a batch as well as across messages.
        if (last_id) EXPECT_EQ(e->id, last_id + 1) << i;
        last_id = e->id;
    }
}

// Updates that come one request at a time, as a script's do, still reach the
// reader in batches while they keep coming; the first, after a quiet stream,
// goes at once on its own.
TEST_F(HeadlessHostTest, UpdatesThatKeepComingAreGatheredIntoBatches) {
    EventStreamClient events(port_, "secret-token");
    make_client();
    const auto emit = [&](int i) {
        return post("/invoke/shell:emit", fmt::format(R"({{"event":"project-update","payload":{{"path":"p","value":{}}}}})", i)).status;
    };
    // Sent and read before the others start, so nothing can be waiting beside it and it must come
    // as a plain message.
    ASSERT_EQ(emit(0), 200);
    auto first = events.next(10000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->batch_size, 0u);
    constexpr int kEvents = 40;
    // Each request has its reply before the next is sent, so no two of these are emitted by one
    // task; a batch can form only if the host gathers over time.
    for (int i = 1; i <= kEvents; ++i) ASSERT_EQ(emit(i), 200);
    std::size_t largest = 0;
    for (int i = 1; i <= kEvents; ++i) {
        auto e = events.next(10000);
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(json::parse(e->data)["value"], i);
        largest = std::max(largest, e->batch_size);
    }
    // How many are gathered depends on timing, so the test asks just for one batch of two or more
    // and leaves the exact sizes open.
    EXPECT_GE(largest, 2u);
}

// A reader that reconnects naming an id inside a batch gets exactly the events
// after it, and one that names the batch's last id gets none of it again.
TEST_F(HeadlessHostTest, AReconnectInsideABatchResumesRightAfterTheNamedEvent) {
    // ids[i] is the id of the event whose value is i, which lets a case name an event by its
    // index.
    std::vector<std::uint64_t> ids;
    {
        EventStreamClient first(port_, "secret-token");
        ASSERT_TRUE(host_->shell()
                        .run_on_main([&] {
                            for (int i = 0; i < 10; ++i)
                                (void)host_->shell().emit("project-update", fmt::format(R"({{"path":"p","value":{}}})", i));
                        })
                        .has_value());
        for (int i = 0; i < 10; ++i) {
            auto e = first.next(10000);
            ASSERT_TRUE(e) << i;
            // Each event reports the size of the whole batch it came in, so all ten say 10.
            EXPECT_EQ(e->batch_size, 10u);
            ids.push_back(e->id);
        }
    }
    struct Case {
        std::size_t named;  // index of the event the reader saw last
        int first_value;
    };
    // Case{3, 4} saw value 3 last and gets 4 to 9, a batch of 10 - 4 = 6. Case{8, 9} has one event
    // left, which comes plain with size 0. Case{9, 10} skips the loop below, so the next thing it
    // reads must be "after".
    for (const Case c : {Case{3, 4}, Case{0, 1}, Case{8, 9}, Case{9, 10}}) {
        EventStreamClient again(port_, "secret-token", ids[c.named]);
        ASSERT_EQ(again.status(), 200);
        (void)host_->shell().emit("after", std::nullopt);
        for (int i = c.first_value; i < 10; ++i) {
            auto e = again.next(10000);
            ASSERT_TRUE(e) << c.named << " " << i;
            EXPECT_EQ(e->id, ids[static_cast<std::size_t>(i)]);
            EXPECT_EQ(json::parse(e->data)["value"], i);
            EXPECT_EQ(e->batch_size, c.first_value == 9 ? 0u : static_cast<std::size_t>(10 - c.first_value));
        }
        // From the second case on, the "after" events of earlier rounds are replayed too. They
        // share the name, so this check holds whichever of them comes first.
        auto after = again.next(10000);
        ASSERT_TRUE(after) << c.named;
        EXPECT_EQ(after->name, "after");
    }
}

// Across many batches of whatever size the moment gives (one drain while the
// main thread is busy, then paced), nothing is lost, doubled or reordered.
TEST_F(HeadlessHostTest, OrderHoldsAcrossBatches) {
    EventStreamClient events(port_, "secret-token");
    std::thread busy([&] {
        LoopbackClient c(port_);
        EXPECT_EQ(c.request("POST", "/invoke/test:busy", "{}", auth()).status, 200);
    });
    while (!busy_started_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    constexpr int kEvents = 3000;
    // Every 97th event, from 0 on, is a tick, so a run holds at most 96 updates. The value still
    // counts up through both kinds, which gives one sequence to check.
    const auto emit = [&](int i) {
        // Now and then another event splits a run.
        const bool other = i % 97 == 0;
        (void)host_->shell().emit(other ? "tick" : "project-update", fmt::format(R"({{"path":"p","value":{}}})", i));
    };
    // The first 1500 pile up behind the held main thread; the other 1500 are sent after the
    // release, while the stream is already moving.
    for (int i = 0; i < kEvents / 2; ++i) emit(i);
    release_busy_ = true;
    busy.join();
    for (int i = kEvents / 2; i < kEvents; ++i) {
        emit(i);
        // A short pause after every 50 events gives the main loop chances to drain in between, so
        // batches of varied sizes arise.
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::size_t largest = 0;
    std::uint64_t last_id = 0;
    for (int i = 0; i < kEvents; ++i) {
        auto e = events.next(10000);
        ASSERT_TRUE(e) << "after " << i << " events";
        ASSERT_EQ(json::parse(e->data)["value"], i);
        EXPECT_EQ(e->name, i % 97 == 0 ? "tick" : "project-update");
        // Fatal, unlike most checks here: after one gap each later event would fail as well and
        // bury the first report.
        if (last_id) ASSERT_EQ(e->id, last_id + 1);
        last_id = e->id;
        largest = std::max(largest, e->batch_size);
    }
    EXPECT_GE(largest, 2u);
}

TEST_F(HeadlessHostTest, ReportsTitleAndMenuAndTakesMenuChoices) {
    make_client();
    host_->shell().set_title("Ferrovanta - Untitled*");
    EXPECT_EQ(get("/shell/title").body, R"("Ferrovanta - Untitled*")");
    // Before a menu is set the endpoint answers JSON null, not an empty list.
    EXPECT_EQ(get("/shell/menu").body, "null");

    auto item = [](std::string id, std::string label, MenuItem::Kind kind) {
        MenuItem m;
        m.id = std::move(id);
        m.label = std::move(label);
        m.kind = kind;
        return m;
    };
    MenuItem view = item("view_menu", "View", MenuItem::Kind::Submenu);
    // Each child is pushed first and then adjusted through back(), so these settings belong to the
    // child just added, not to the View menu.
    view.children.push_back(item("toggle_console", "Console", MenuItem::Kind::Check));
    view.children.back().accelerator = "Ctrl+J";
    view.children.back().checked = true;
    view.children.push_back(item("print", "Print", MenuItem::Kind::Normal));
    view.children.back().enabled = false;
    host_->shell().set_menu({view});
    auto menu = json::parse(get("/shell/menu").body);
    EXPECT_EQ(menu[0]["id"], "view_menu");
    EXPECT_EQ(menu[0]["children"][0]["accelerator"], "Ctrl+J");
    EXPECT_EQ(menu[0]["children"][0]["kind"], "check");

    std::vector<std::string> chosen;
    // chosen has no lock and is read right after the reply, which relies on the handler having
    // finished before the reply is sent.
    host_->shell().set_menu_event_handler([&](const std::string& id) { chosen.push_back(id); });
    EXPECT_EQ(post("/shell/menu/toggle_console", "").status, 200);
    EXPECT_EQ(chosen, std::vector<std::string>{"toggle_console"});
    // The host flips a check item itself when it is chosen: it was set to true above and must now
    // be false.
    EXPECT_FALSE(find_menu_item(*host_->shell().menu(), "toggle_console")->checked);
    EXPECT_EQ(post("/shell/menu/print", "").status, 404);  // disabled
    EXPECT_EQ(post("/shell/menu/nothing", "").status, 404);
    // Neither the disabled item nor the unknown id may reach the handler; a 404 by itself would
    // not prove that.
    EXPECT_EQ(chosen.size(), 1u);
}

TEST_F(HeadlessHostTest, DialogsAreListedAndAnswered) {
    make_client();
    // The dialog request stays open until someone answers, so it runs on its own thread and client
    // while the test thread lists and answers the dialog.
    std::thread page([&] {
        LoopbackClient c(port_);
        auto reply = c.request("POST", "/invoke/shell:open_file_dialog",
                               R"({"title":"Open","filters":[{"name":"Layouts","extensions":["fvx"]}]})", auth());
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, R"("/home/u/a.fvx")");
    });
    json dialogs;
    for (int i = 0; i < 6000 && dialogs.empty(); ++i) {  // a 30 s ceiling under load
        dialogs = json::parse(get("/shell/dialogs").body);
        if (dialogs.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["kind"], "open");
    EXPECT_EQ(dialogs[0]["filters"][0]["extensions"][0], "fvx");
    std::uint64_t id = dialogs[0]["id"];
    // Two paths do not fit a dialog that opens one file. The 409 must leave the dialog open, since
    // the next line answers the same id with success.
    EXPECT_EQ(post("/shell/dialogs/answer", fmt::format(R"({{"id":{},"answer":["/a","/b"]}})", id)).status, 409);
    EXPECT_EQ(post("/shell/dialogs/answer", fmt::format(R"({{"id":{},"answer":"/home/u/a.fvx"}})", id)).status, 200);
    page.join();
    // An id that has been answered once is closed, and even a null answer is refused from then on.
    EXPECT_EQ(post("/shell/dialogs/answer", fmt::format(R"({{"id":{},"answer":null}})", id)).status, 409);

    std::atomic<int> answer{-1};
    host_->shell().show_message_box({.title = "Ferrovanta", .text = "Discard?", .icon = MessageBoxRequest::Icon::Warning,
                                     .buttons = MessageBoxRequest::Buttons::OkCancel},
                                    [&](bool ok) { answer = ok; });
    dialogs = json::parse(get("/shell/dialogs").body);
    // An answered dialog stays in the list, so the message box is the second entry and not the
    // first.
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1]["kind"], "message");
    EXPECT_EQ(dialogs[1]["buttons"], "ok_cancel");
    EXPECT_EQ(post("/shell/dialogs/answer", fmt::format(R"({{"id":{},"answer":"ok"}})", dialogs[1]["id"].get<int>())).status,
              200);
    // The "ok" answer reaches the callback as true, stored as 1; -1 would mean that it had not run
    // before the reply came.
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(post("/shell/dialogs/answer", R"({"id":99,"answer":null})").status, 409);
}

TEST_F(HeadlessHostTest, FileDropsPlayedByTheTestEndpointReachThePageAsEvents) {
    make_client();
    // The listener need not run on the test's thread, so both sides take this lock around
    // payloads.
    std::mutex m;
    std::vector<std::string> payloads;
    host_->shell().listen("file-drop", [&](const std::optional<std::string>& payload) {
        std::lock_guard lock(m);
        payloads.push_back(payload.value_or("null"));
    });
    // A missing paths member is allowed and is filled in: listeners receive an empty list, as the
    // first expected payload shows.
    EXPECT_EQ(post("/shell/drop", R"({"kind":"enter"})").status, 200);
    EXPECT_EQ(post("/shell/drop", R"({"kind":"drop","paths":["/a b/voice.zip","/c.zip"]})").status, 200);
    // The bodies fail in turn on an unknown kind, a missing kind, paths that is no list, a path
    // that is no string, and a body that is no object.
    for (const char* bad : {R"({"kind":"hover"})", R"({"paths":[]})", R"({"kind":"drop","paths":"/a"})",
                            R"({"kind":"drop","paths":[3]})", "[]"})
        EXPECT_EQ(post("/shell/drop", bad).status, 400) << bad;
    // Waits for the main loop so that an event from one of the refused bodies would be in the list
    // and break the exact comparison.
    settle();
    std::lock_guard lock(m);
    EXPECT_EQ(payloads, (std::vector<std::string>{R"({"kind":"enter","paths":[]})",
                                                  R"({"kind":"drop","paths":["/a b/voice.zip","/c.zip"]})"}));
}

TEST_F(HeadlessHostTest, WindowMovesAndCloseRequestsReachTheHandler) {
    make_client();
    std::vector<WindowEvent::Kind> kinds;
    bool hold = true;
    // Runs for each window event, and its prevent_close decides whether a close request goes
    // through. kinds is read only after the main loop has been joined, so it needs no lock.
    host_->shell().set_window_event_handler([&](WindowEvent& e) {
        kinds.push_back(e.kind);
        if (e.kind == WindowEvent::Kind::CloseRequested) e.prevent_close = hold;
    });
    // One body with both a size and a position yields two events, Resized and then Moved.
    EXPECT_EQ(post("/shell/window", R"({"width":1200,"height":700,"x":10,"y":20})").status, 200);
    auto m = host_->shell().window_metrics();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->inner_width, 1200u);
    EXPECT_EQ(m->y, 20);
    EXPECT_EQ(post("/shell/window", R"({"width":"wide"})").status, 400);

    EXPECT_EQ(post("/shell/close", "").status, 200);
    // The close request is to be handled before the window is looked at; otherwise the window
    // might exist only because nothing had happened yet.
    settle();
    EXPECT_TRUE(host_->shell().main_window_exists());
    // hold is changed on the main loop and not from here, so the write is ordered with other
    // main-loop work.
    ASSERT_TRUE(host_->shell().run_on_main([&] { hold = false; }).has_value());
    EXPECT_EQ(post("/shell/close", "").status, 200);
    // Ends only if the second close request really stops run(). Joining also makes exit_code_
    // final and leaves nothing for TearDown to join.
    main_.join();
    EXPECT_EQ(exit_code_, 0);
    EXPECT_EQ(kinds, (std::vector<WindowEvent::Kind>{WindowEvent::Kind::Resized, WindowEvent::Kind::Moved,
                                                      WindowEvent::Kind::CloseRequested,
                                                      WindowEvent::Kind::CloseRequested}));
    // With the loop gone a task could not run, so posting one has to report failure and not accept
    // it silently.
    EXPECT_FALSE(host_->shell().run_on_main([] {}).has_value());
}

TEST_F(HeadlessHostTest, ListensOnLoopbackOnly) {
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    int tried = 0;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface may have no address at all, so the null check comes before the family is
        // read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        // A copy, so that setting the port below does not write into the list owned by getifaddrs.
        auto addr = *reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        if ((ntohl(addr.sin_addr.s_addr) >> 24) == 127) continue;
        addr.sin_port = htons(port_);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << a->ifa_name;
        ::close(fd);
        ++tried;
    }
    freeifaddrs(list);
    // Without another address the loop has proved nothing, so the test reports a skip and not a
    // pass.
    if (tried == 0) GTEST_SKIP() << "no address besides loopback to try";
}

// The program itself: one ready line with the port and the token.
TEST(HeadlessProgram, PrintsItsAddressAndTokenWhenReady) {
    // A directory of its own, apart from the fixture's, because this test starts a separate
    // process with its own data.
    fs::path dir = fs::temp_directory_path() / fmt::format("ferrovanta-headless-prog-{}", ::getpid());
    fs::create_directories(dir);
    const auto child = testing::spawn_headless_program(dir);
    ASSERT_GT(child.pid, 0);
    const pid_t pid = child.pid;
    const std::string& line = child.ready_line;
    ASSERT_TRUE(line.starts_with("listening http://127.0.0.1:")) << line;
    // The port and the token are known only from this line, so everything after it depends on its
    // being readable.
    const auto address = testing::parse_ready_line(line);
    ASSERT_TRUE(address) << line;
    const std::string& token = address->token;
    EXPECT_EQ(token.size(), 32u);
    LoopbackClient client(address->port);
    EXPECT_EQ(client.request("GET", "/shell/title").status, 401);
    auto title = client.request("GET", "/shell/title", "", {{"X-Ferrovanta-Token", token}});
    EXPECT_EQ(title.status, 200);
    // The set-up hook has run: translated title and menu.
    EXPECT_EQ(title.body, R"("Ferrovanta - Untitled")");
    auto menu = client.request("GET", "/shell/menu", "", {{"X-Ferrovanta-Token", token}});
    EXPECT_NE(menu.body.find(R"("id":"edit_menu")"), std::string::npos) << menu.body;
    // A clean project closes at once, with exit code 0.
    client.request("POST", "/shell/close", "", {{"X-Ferrovanta-Token", token}});
    // With -1 every bit is set and WIFEXITED is false, so a child that is still running when the
    // time is up falls into the branch that ends it.
    int status = -1;
    // With WNOHANG, waitpid returns 0 while the child runs; any other result ends the loop. 3000
    // rounds of 10 ms make the 30 seconds.
    for (int i = 0; i < 3000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)  // a 30 s ceiling
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!WIFEXITED(status)) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end on a clean close";
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ferrovanta::headless_host_test

namespace ferrovanta::headless_host_test {
namespace {

TEST(EventHub, ReplayStartsWhereTheRingStillReaches) {
    EventHub hub(3);
    for (int i = 0; i < 5; ++i) hub.publish("e", std::nullopt);  // ids 1..5; the ring keeps 3..5
    // The first argument is the first id wanted and the second the longest wait. Id 2 has already
    // been pushed out, so the answer starts at 3, the oldest one left.
    auto from_two = hub.wait_from(2, 0);
    ASSERT_EQ(from_two.size(), 3u);
    EXPECT_EQ(from_two.front()->id, 3u);
    EXPECT_EQ(hub.wait_from(5, 0).size(), 1u);
    // Id 6 does not exist yet, so the wait runs out and the result is empty, not an error.
    EXPECT_TRUE(hub.wait_from(6, 10).empty());
    hub.stop();
    // Events are still in the ring, but a stopped hub hands none out and does not wait.
    EXPECT_TRUE(hub.wait_from(1, 1000).empty());
}

TEST(EventHub, EventsPublishedTogetherGetConsecutiveIdsAndOneWakeUp) {
    EventHub hub(4);
    // Takes id 1, so the reader below asks from 2 and has to wait unless the three are already
    // there.
    hub.publish("a", std::nullopt);
    std::vector<PageEvent> three;
    for (const char* name : {"b", "c", "d"}) three.push_back({name, std::string("1")});
    std::vector<std::shared_ptr<const StreamedEvent>> seen;
    // It does not matter whether the reader starts before or after the publish: in both cases it
    // must get all three in one call.
    std::thread reader([&] { seen = hub.wait_from(2, 5000); });
    // Returns the last id given out: b, c and d take 2, 3 and 4.
    EXPECT_EQ(hub.publish_all(std::move(three)), 4u);
    reader.join();
    ASSERT_EQ(seen.size(), 3u);  // woken once, and all three already there
    EXPECT_EQ(seen.front()->name, "b");
    EXPECT_EQ(seen.back()->id, 4u);
    // An empty list gives 0, which is no event's id here, and uses up no id, so the next one is
    // still 5.
    EXPECT_EQ(hub.publish_all({}), 0u);
    EXPECT_EQ(hub.next_id(), 5u);
}

// The ring counts what its events hold, their texts at the capacity of their
// buffers, keeps within its budget, and keeps the newest event whatever its size.
TEST(EventHub, TheRingHoldsEventsWithinItsByteBudget) {
    // 100 bytes in a buffer of 1,000: too little spare room to be worth a copy.
    const auto text = [] {
        std::string t;
        t.reserve(1000);
        t.assign(100, 'x');
        return t;
    };
    // Measures what one such event costs, so the budget below can be set in whole events without
    // assuming the size of a record. Its name has one letter, like those published later.
    StreamedEvent sample;
    sample.name = "a";
    sample.payload_json = text();
    const std::size_t one = held_bytes(sample);
    // The text is 100 characters long, yet more than 1000 bytes are counted, so it is the buffer
    // that counts and not the length.
    EXPECT_GT(one, 1000u);

    // The limit of 100 events is far off in this test; what pushes events out is the budget, which
    // has room for exactly three.
    EventHub hub(100, 3 * one);
    for (const char* name : {"a", "b", "c"}) hub.publish(name, text());
    EXPECT_EQ(hub.held_bytes(), 3 * one);
    EXPECT_EQ(hub.wait_from(1, 0).size(), 3u);
    hub.publish("d", text());  // "a" goes
    auto held = hub.wait_from(1, 0);
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held.front()->name, "b");
    EXPECT_EQ(hub.held_bytes(), 3 * one);
    hub.publish("e", std::nullopt);  // a record without text still counts: "b" goes
    held = hub.wait_from(1, 0);
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held.front()->name, "c");
    EXPECT_LE(hub.held_bytes(), 3 * one);

    // Four times the cost of a normal event exceeds the whole budget of three. Dropping everything
    // else cannot make it fit, and it is still kept, because the newest event always stays.
    hub.publish("f", std::string(4 * one, 'f'));  // over the budget alone: kept, the rest goes
    held = hub.wait_from(1, 0);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.front()->name, "f");
    EXPECT_EQ(hub.held_bytes(), held_bytes(*held.front()));
}

// A text written by appending may hold up to twice its length: the ring keeps
// such a text at its length, and counts that.
TEST(EventHub, ALargeTextIsKeptWithoutItsSpareRoom) {
    EventHub hub;
    std::string payload;
    // Reserves 1,048,576 bytes for a text of 300,000, which leaves far more spare room than the
    // 900 bytes in the test above.
    payload.reserve(1u << 20);
    payload.assign(300000, 'p');
    // Moved in, so the hub receives the oversized buffer itself; a copy made here could already
    // have lost the spare room and hidden the effect.
    hub.publish("project-update", std::move(payload));
    const auto held = hub.wait_from(1, 0);
    ASSERT_EQ(held.size(), 1u);
    ASSERT_TRUE(held.front()->payload_json);
    EXPECT_EQ(*held.front()->payload_json, std::string(300000, 'p'));
    // The margin of 4096 allows for an allocation slightly above the length while still ruling out
    // the reserved megabyte.
    EXPECT_LT(held.front()->payload_json->capacity(), 300000u + 4096u);
    EXPECT_GT(hub.held_bytes(), 300000u);
    EXPECT_LT(hub.held_bytes(), 300000u + 4096u);
}

}  // namespace
}  // namespace ferrovanta::headless_host_test
