// The page's commands through the headless host: replies, an asynchronous
// command overtaken by a synchronous one, unknown names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fmt/format.h>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands/commands.h"
#include "commands/dispatcher.h"
#include "event_listener/event_listener.h"
#include "hosts/headless/headless_host.h"
#include "logger/logger.h"
#include "services/services.h"
#include "shell/task_runtime.h"
#include "support/loopback_http.h"

namespace ferrovanta::dispatch_test {
namespace {

using nlohmann::json;
using testing::Headers;
using testing::LoopbackClient;
namespace fs = std::filesystem;

// The host needs its router when it is built, the dispatcher needs the host's
// shell: this forwards to the dispatcher once both exist.
class LateRouter : public CommandRouter {
public:
    // Null until SetUp has built the dispatcher. It is set before the host starts, so no request
    // can arrive while it still changes.
    CommandRouter* target = nullptr;
    bool invoke(std::string_view name, std::string args_json, Responder respond) override {
        // Without a target this returns false and never calls respond; the short circuit also
        // leaves the arguments unmoved.
        return target && target->invoke(name, std::move(args_json), std::move(respond));
    }
};

class DispatchThroughHostTest : public ::testing::Test {
protected:
    // The order matters: the host takes the router's address, the dispatcher takes the host's
    // shell, and the router learns its target last. Only then does the host start listening.
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. Tests of one
        // process share the name, so whatever is left there is cleared first.
        data_dir_ = fs::temp_directory_path() / fmt::format("ferrovanta-dispatch-{}", ::getpid());
        fs::remove_all(data_dir_);
        fs::create_directories(data_dir_);
        HeadlessOptions options;
        options.data_dir = data_dir_;
        options.token = "dispatch-token";
        host_ = std::make_unique<HeadlessHost>(options, &router_);
        dispatcher_ = std::make_unique<CommandDispatcher>(host_->shell(), runtime_);
        register_page_commands(*dispatcher_);
        // Replies only once the test lets it, from the task runtime.
        dispatcher_->add_extra("test:slow", CommandRuns::Task, [this](CommandContext& ctx) -> Result<std::string> {
            auto label = ctx.arg<std::string>("label");
            // A missing label is refused before the started flag and the wait, so this path needs
            // no release().
            if (!label) return Err(label.error());
            // Set before the wait, so that a test can tell the command is already holding its
            // worker when it sends the next request.
            slow_started_ = true;
            release_future_.wait();
            return json_string(*label);
        });
        // A change made by a command, reported as the project's code reports it.
        dispatcher_->add_extra("test:change", CommandRuns::Main, [this](CommandContext&) -> Result<std::string> {
            Block block;
            block.id = BlockID{7};
            block.name = "Platform";
            listener_->block_updated(block);
            listener_->sensor_removed(SensorID{2});
            listener_->block_removed(BlockID{7});
            return std::string("null");
        });
        // The lambda for test:change reads this member only when the command runs, so it is enough
        // to fill it before the host starts.
        listener_ = make_shell_event_listener(host_->shell());
        router_.target = dispatcher_.get();
        auto port = host_->start();
        // A failed start returns from SetUp here with main_ never started, which is why TearDown
        // asks joinable().
        ASSERT_TRUE(port.has_value()) << port.error();
        port_ = *port;
        // run() occupies its thread until TearDown requests the exit, while the test's own thread
        // plays the client.
        main_ = std::thread([this] { host_->run(); });
    }

    void TearDown() override {
        // First of all, because a test that failed early may have left test:slow waiting, and the
        // runtime's shutdown would then meet a worker that cannot finish.
        release();
        host_->shell().request_exit(0);
        if (main_.joinable()) main_.join();
        runtime_.shutdown();
        host_.reset();
        fs::remove_all(data_dir_);
    }

    void release() {
        // A second set_value() on the same promise throws. Both a test and TearDown call this, so
        // the exchange lets just the first one through.
        if (!released_.exchange(true)) release_.set_value();
    }

    testing::HttpReply post(LoopbackClient& client, const std::string& name, const std::string& body) {
        return client.request("POST", "/invoke/" + name, body, Headers{{"X-Ferrovanta-Token", "dispatch-token"}});
    }

    fs::path data_dir_;
    TaskRuntime runtime_{1, 2};
    LateRouter router_;
    std::unique_ptr<HeadlessHost> host_;
    std::unique_ptr<CommandDispatcher> dispatcher_;
    std::shared_ptr<EventListener> listener_;
    std::uint16_t port_ = 0;
    std::thread main_;
    std::promise<void> release_;
    // Built from release_, so it must stay declared after it: member initialisers run in
    // declaration order.
    std::shared_future<void> release_future_ = release_.get_future().share();
    std::atomic<bool> released_{false};
    std::atomic<bool> slow_started_{false};
};

TEST_F(DispatchThroughHostTest, ASynchronousCommandRepliesBeforeAnEarlierAsynchronousOne) {
    // The request blocks until its reply comes, so it needs a thread and a connection of its own.
    auto slow = std::async(std::launch::async, [this] {
        LoopbackClient client(port_);
        return post(client, "test:slow", R"({"label":"slow one"})");
    });
    while (!slow_started_) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    LoopbackClient client(port_);
    auto quick = post(client, "greet", R"({"name":"Ada"})");
    EXPECT_EQ(quick.status, 200);
    EXPECT_EQ(json::parse(quick.body), "Hello, Ada! The back end greets you.");
    // A wait of zero only samples the state: "timeout" shows that the earlier request is still
    // open although greet has been answered.
    EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    release();
    auto late = slow.get();
    EXPECT_EQ(late.status, 200);
    EXPECT_EQ(late.body, R"("slow one")");

    // An asynchronous command refuses its arguments from the task too.
    auto refused = post(client, "test:slow", "{}");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(json::parse(refused.body),
              "invalid args `label` for command `test:slow`: command test:slow missing required key label");
}

TEST_F(DispatchThroughHostTest, RepliesErrorsAndUnknownNames) {
    LoopbackClient client(port_);
    // Guarantees a non-empty history whose newest entry is known; the check on entries.back()
    // relies on it.
    dispatcher_->services().log().info("log.test.dispatch", {}, "Backend");
    auto history = post(client, "get_log_history", "{}");
    ASSERT_EQ(history.status, 200);
    auto entries = json::parse(history.body);
    ASSERT_TRUE(entries.is_array());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back()["key"], "log.test.dispatch");
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LT(entries[i - 1]["id"].get<std::uint64_t>(), entries[i]["id"].get<std::uint64_t>());
    }

    auto bad = post(client, "greet", R"({"name":7})");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(json::parse(bad.body),
              "invalid args `name` for command `greet`: invalid type: integer `7`, expected a string");

    // Names match exactly: a capital letter is enough to miss, and "%20" is decoded to a trailing
    // space that belongs to the name.
    for (const char* name : {"Get_tracks", "get_log_history%20", "no_such_command"}) {
        SCOPED_TRACE(name);
        auto missing = post(client, name, "{}");
        EXPECT_EQ(missing.status, 404);
    }
    EXPECT_EQ(post(client, "Get_tracks", "{}").body, R"("Command Get_tracks not found")");
    // The two spaces are intended: one is the decoded end of the name, the other belongs to the
    // message.
    EXPECT_EQ(post(client, "get_log_history%20", "{}").body, R"("Command get_log_history  not found")");
}

TEST_F(DispatchThroughHostTest, ChangesReachTheEventStreamInOrder) {
    // Opened before the command is posted, so that the stream is already there when the changes
    // are reported.
    testing::EventStreamClient events(port_, "dispatch-token");
    ASSERT_EQ(events.status(), 200);
    LoopbackClient client(port_);
    EXPECT_EQ(post(client, "test:change", "{}").status, 200);

    // Three listener calls make four payloads: removing a sensor clears both its entity and its
    // entry under sensorSegments. A removal is told as a null value.
    const char* expected[] = {
        R"({"path":"infra.blocks.entities.7","value":{"id":7,"name":"Platform","from":{"track":0,"port":0},"to":{"track":0,"port":0},"reserved_by":null,"occupied":false}})",
        R"({"path":"infra.sensors.entities.2","value":null})",
        R"({"path":"sensorSegments.2","value":null})",
        R"({"path":"infra.blocks.entities.7","value":null})",
    };
    for (const char* payload : expected) {
        std::optional<testing::StreamEvent> e;
        // Other events (log lines) may come between.
        do {
            e = events.next(10000);
            // Stops the test when no event comes, where the loop would otherwise read an empty
            // optional.
            ASSERT_TRUE(e.has_value());
        } while (e->name != "project-update");
        EXPECT_EQ(e->data, payload);
    }
}

}  // namespace
}  // namespace ferrovanta::dispatch_test
