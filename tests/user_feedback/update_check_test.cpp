// The update check's pieces in the test's own process: reading a release
// version, and the failures that need a short time-out to be seen.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/feedback.h"
#include "shell/fake_shell.h"
#include "shell/task_runtime.h"
#include "support/scripted_http_server.h"
#include "user_feedback/update_check.h"

namespace ferrovanta::update_check_test {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;

TEST(ReleaseVersion, ReadsThreeDecimalParts) {
    struct Case {
        std::string text;
        std::optional<ReleaseVersion> version;
    };
    // Blanks, Unicode ones included, are trimmed only at the outside, so "v 2.7.0" fails after its
    // "v". Any number of small "v" may lead, and each part may carry one plus sign and leading
    // zeros. A part has to fit 64 unsigned bits: 18446744073709551615 is the largest accepted, and
    // one more is an error, not a wrapped or clamped number.
    const Case cases[] = {
        {"2.6.1", ReleaseVersion{2, 6, 1}},
        {"v2.7.0", ReleaseVersion{2, 7, 0}},
        {"vvv2.7.0", ReleaseVersion{2, 7, 0}},
        {" \t2.7.0\n", ReleaseVersion{2, 7, 0}},
        {"\u00a02.7.0\u3000", ReleaseVersion{2, 7, 0}},
        {"+2.+7.+0", ReleaseVersion{2, 7, 0}},
        {"02.07.0010", ReleaseVersion{2, 7, 10}},
        {"18446744073709551615.0.0", ReleaseVersion{UINT64_MAX, 0, 0}},
        {"18446744073709551616.0.0", std::nullopt},
        {"V2.7.0", std::nullopt},
        {"2.7", std::nullopt},
        {"2.7.0.0", std::nullopt},
        {"2.7.0.", std::nullopt},
        {"2..0", std::nullopt},
        {"2.7.x", std::nullopt},
        {"2.6.1-beta", std::nullopt},
        {"-2.7.0", std::nullopt},
        {"++2.7.0", std::nullopt},
        {"2.7 .0", std::nullopt},
        {"v 2.7.0", std::nullopt},
        {"", std::nullopt},
        {"v", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_release_version(c.text), c.version) << c.text;
    // Parts compare as numbers: 10 is above 9, although "2.10.0" sorts before "2.9.9" as text.
    EXPECT_GT(*parse_release_version("2.10.0"), *parse_release_version("2.9.9"));
}

class UpdateCheckHere : public ::testing::Test {
protected:
    // The address goes through the environment of the test process itself and stays set after the
    // test, so each test has to set its own before it runs a check.
    void point_at(const std::string& url) { ::setenv("FERROVANTA_UPDATE_URL", url.c_str(), 1); }
    testing::ScriptedHttpServer server_;
};

TEST_F(UpdateCheckHere, SlowAnswersTimeOut) {
    // The delay is far above the 300 ms limit below, so a slow machine cannot turn the time-out
    // into an answer. The body would be a valid newer release, which leaves the delay as the only
    // cause of failure.
    server_.script("/latest.json", {ScriptedReply{.body = R"({"version":"9.0.0"})", .delay = 5s}});
    point_at(server_.url("/latest.json"));
    UpdateCheckOptions quick;
    quick.total_timeout = 300ms;
    auto check = run_update_check(quick);
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error(), "timeout: global");
}

TEST_F(UpdateCheckHere, SlowDownloadIsNoUpdateButNoError) {
    // The manifest comes at once and names a download on the same server that takes 5 s, so the
    // limit of 500 ms runs out on the second request and not on the first. A release whose
    // download does not answer in time is then reported as no update, while the check itself
    // succeeds.
    server_.script("/latest.json", {ScriptedReply{.body = R"({"version":"9.0.0","downloads":{"linux":")" +
                                                           server_.url("/dl") + "\"}}"}});
    server_.script("/dl", {ScriptedReply{.delay = 5s}});
    point_at(server_.url("/latest.json"));
    UpdateCheckOptions quick;
    quick.total_timeout = 500ms;
    auto check = run_update_check(quick);
    ASSERT_TRUE(check) << check.error();
    EXPECT_EQ(check->update, std::nullopt);
}

TEST_F(UpdateCheckHere, NoListenerIsAFailedConnection) {
    // Bound but not listening: the kernel refuses connections to the port, and holding the socket
    // until the check is over keeps any other process from taking it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The port was left at 0, so the kernel picked one; getsockname() reads it back.
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    point_at("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/latest.json");
    auto check = run_update_check();
    ::close(fd);
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error(), "connection failed");
}

// A header the client cannot hold is a malformed reply, not a lack of memory.
TEST_F(UpdateCheckHere, AnOversizedHeaderIsAMalformedReply) {
    std::vector<std::pair<std::string, std::string>> many;
    // 400 headers of just over 1000 bytes come to more than 400000 bytes, above the total limit of
    // 307200, while each line stays far below the limit of 102400 for one line. The long header
    // below does the reverse: 110 * 1024 is 112640 bytes in one line, with a total still under
    // 307200.
    for (int i = 0; i < 400; ++i) many.emplace_back("X-Filler-" + std::to_string(i), std::string(1000, 'f'));
    server_.script("/long-line.json",
                   {ScriptedReply{.headers = {{"X-Long", std::string(110 * 1024, 'l')}}, .body = R"({"version":"9.0.0"})"}});
    server_.script("/many-lines.json", {ScriptedReply{.headers = many, .body = R"({"version":"9.0.0"})"}});
    point_at(server_.url("/long-line.json"));
    auto check = run_update_check();
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error(), "protocol: a line of the response header is longer than 102400 bytes");
    point_at(server_.url("/many-lines.json"));
    check = run_update_check();
    ASSERT_FALSE(check);
    // Only the two ends of the text are checked, since the size between them depends on how much
    // had arrived when the limit was passed.
    EXPECT_TRUE(check.error().starts_with("response header is too big: ")) << check.error();
    EXPECT_TRUE(check.error().ends_with(" > 307200")) << check.error();
}

TEST_F(UpdateCheckHere, OnlyWebAddressesAreFetched) {
    // The scheme alone makes this a bad address; the file it names is not read as a manifest.
    point_at("file:///etc/hostname");
    auto check = run_update_check();
    ASSERT_FALSE(check);
    EXPECT_TRUE(check.error().starts_with("bad uri: ")) << check.error();
}

// Takes connections on 127.0.0.1 and never answers on them.
class SilentServer {
public:
    // Binds and listens before the thread starts, so url() holds the final port and clients can
    // connect as soon as the constructor returns, even if accept4() has not run yet.
    SilentServer() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listen_fd_, 16), 0);
        socklen_t n = sizeof a;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] {
            for (;;) {
                // Blocks until a client connects. The destructor's shutdown() makes it fail, and
                // that failure is how the thread ends.
                const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                std::lock_guard lock(mutex_);
                // Keeping the descriptor open without reading or writing is what leaves the client
                // waiting.
                open_.push_back(fd);
                cv_.notify_all();
            }
        });
    }
    ~SilentServer() {
        ::shutdown(listen_fd_, SHUT_RDWR);
        // The order matters: shutdown() wakes the blocked accept4(), which close() alone would not
        // do reliably. The descriptor is closed only after the join, so its number cannot be
        // reused under the running thread, and close_all() comes last, when no further connection
        // can be added.
        acceptor_.join();
        ::close(listen_fd_);
        close_all();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Counts the connections open now, not all since the start: after close_all() it begins at
    // zero again. False means that 30 s passed without reaching n.
    bool await_connections(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 30s, [&] { return open_.size() >= n; });
    }
    void close_all() {
        std::lock_guard lock(mutex_);
        for (int fd : open_) ::close(fd);
        // Emptied so that the destructor's own call does not close the same numbers a second time,
        // when they may belong to something else.
        open_.clear();
    }

private:
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<int> open_;
    std::thread acceptor_;
};

// Update checks that wait on a silent server all wait on one thread of their
// own: the task runtime's threads stay free for the other asynchronous
// commands, and each check still ends on its own.
TEST(UpdateCheckThreads, ChecksAgainstASilentServerHoldNoTaskThread) {
    SilentServer server;
    ::setenv("FERROVANTA_UPDATE_URL", server.url("/latest.json").c_str(), 1);
    FakeShell shell;
    TaskRuntime runtime;  // the program's own counts
    CommandDispatcher dispatcher(shell, runtime);
    register_feedback_commands(dispatcher);
    // A command of the task kind that answers at once; it needs a free task thread and nothing
    // more, so its delay measures whether the checks occupy those threads.
    dispatcher.add_extra("test:quick", CommandRuns::Task, [](CommandContext&) -> Result<std::string> { return "1"; });

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<bool, std::string>> replies;
    constexpr std::size_t kChecks = 4;
    for (std::size_t i = 0; i < kChecks; ++i)
        ASSERT_TRUE(dispatcher.invoke("check_for_update", "{}", [&](bool ok, std::string value) {
            // The reply may come on another thread, so the list is filled under the mutex that the
            // final wait also holds.
            std::lock_guard lock(mutex);
            replies.emplace_back(ok, std::move(value));
            cv.notify_all();
        }));
    ASSERT_TRUE(server.await_connections(kChecks));  // all of them waiting at once

    std::promise<std::string> quick;
    auto quick_reply = quick.get_future();
    dispatcher.invoke("test:quick", "{}", [&](bool, std::string value) { quick.set_value(std::move(value)); });
    // The server still holds all four connections here, so an answer shows that a task thread was
    // free while the checks were waiting.
    ASSERT_EQ(quick_reply.wait_for(10s), std::future_status::ready) << "a task waited behind the update checks";
    EXPECT_EQ(quick_reply.get(), "1");

    server.close_all();
    std::unique_lock lock(mutex);
    // The predicate also covers replies that came before the wait began. The lock stays held for
    // the loop below, which reads the list.
    ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return replies.size() == kChecks; }));
    // Cut off without an answer: each fails on its own (how the cut reads
    // depends on whether the request was read first).
    for (const auto& [ok, value] : replies) {
        EXPECT_FALSE(ok);
        // Errors arrive as JSON strings, hence the quote in front of each prefix.
        EXPECT_TRUE(value.starts_with("\"protocol: ") || value.starts_with("\"io: ")) << value;
    }
}

TEST(UpdateReply, WritesTheManifestInDeclarationOrder) {
    LatestRelease release;
    release.version = "2.7.0";
    // Notes without a title and a release without a date are written as null, and the empty
    // download maps as {}: no key is left out.
    release.notes["en"] = ReleaseNotes{std::nullopt, "https://n"};
    EXPECT_EQ(update_check_reply_json(UpdateCheck{"2.6.1", release}),
              R"({"current_version":"2.6.1","update":{"version":"2.7.0","pub_date":null,"notes":{"en":{"title":null,"url":"https://n"}},"download_page":{},"downloads":{}}})");
    EXPECT_EQ(update_check_reply_json(UpdateCheck{"2.6.1", std::nullopt}), R"({"current_version":"2.6.1","update":null})");
}

}  // namespace
}  // namespace ferrovanta::update_check_test
