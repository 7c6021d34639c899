// Posting reports to a scripted endpoint on loopback: how each answer and
// each transport failure is classed, what the request carries, and the
// worker's passes over the queue folder on a hand-driven clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "logger/logger.h"
#include "support/files.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "user_feedback/feedback_sending.h"
#include "user_feedback/http_client.h"

namespace ferrovanta::feedback_sending_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScriptedReply;

constexpr const char* kPath = "/api/feedback.php";

// Everything but the id is fixed, so tests can tell posted reports apart by their id alone.
FeedbackReport report_with_id(std::string id) {
    FeedbackReport r;
    r.id = std::move(id);
    r.created_at = "2026-03-14T09:26:53+01:00";
    r.message = "The turnout flickers";
    r.lang = "en";
    r.app_version = "2.6.1";
    r.os = "linux";
    r.arch = "x86_64";
    return r;
}

// A port that refuses connections: bound, never listening.
class ClosedPort {
public:
    // The port in the zeroed address is 0, which lets the system pick a free one, and getsockname
    // then tells which. The socket stays open for the object's lifetime, so the port stays taken
    // and no listener can appear on it.
    ClosedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~ClosedPort() { ::close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + kPath; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A 2xx answer counts as sent. 408, 429 and the 5xx answers are failures that may pass, and the
// other codes here, the redirect included, are final refusals.
TEST(PostFeedbackReport, EachAnswerIsClassed) {
    using K = SendOutcome::Kind;
    struct Case {
        ScriptedReply reply;
        SendOutcome expected;
    };
    // The text comes from a string under "error" in a JSON body and otherwise falls back to the
    // status, as for a number, an array, HTML or bytes that are not UTF-8. In the last row the
    // spaces alone exceed the body limit. Leading white space is legal JSON, so "late" would be
    // found if the body were read to its end.
    const std::vector<Case> cases = {
        {{.status = 201}, {K::Sent, ""}},
        {{.status = 204}, {K::Sent, ""}},
        {{.status = 400, .headers = {{"Content-Type", "application/json"}}, .body = R"({"error":"message is empty"})"},
         {K::Rejected, "message is empty"}},
        {{.status = 400, .body = "<html><body>Bad</body></html>"}, {K::Rejected, "HTTP 400"}},
        {{.status = 400, .body = R"({"error":5})"}, {K::Rejected, "HTTP 400"}},
        {{.status = 400, .body = "[\"error\"]"}, {K::Rejected, "HTTP 400"}},
        {{.status = 404}, {K::Rejected, "HTTP 404"}},
        {{.status = 302, .redirect_to = "/elsewhere"}, {K::Rejected, "HTTP 302"}},
        {{.status = 408}, {K::Failed, "HTTP 408"}},
        {{.status = 429}, {K::Failed, "HTTP 429"}},
        {{.status = 500, .body = R"({"error":"database down"})"}, {K::Failed, "database down"}},
        {{.status = 503}, {K::Failed, "HTTP 503"}},
        {{.status = 400, .body = "{\"error\":\"\xff\"}"}, {K::Rejected, "HTTP 400"}},
        {{.status = 400, .body = std::string(kHttpBodyLimit + 1, ' ') + R"({"error":"late"})"}, {K::Rejected, "HTTP 400"}},
    };
    testing::ScriptedHttpServer server;
    std::vector<ScriptedReply> script;
    // Replies are handed out in the order of the requests, so each case must cause exactly one
    // post; a hidden retry would shift all the cases after it.
    for (const Case& c : cases) script.push_back(c.reply);
    server.script(kPath, script);
    const FeedbackReport report = report_with_id("20260314-092653-0011223344556677");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(post_feedback_report(server.url(kPath), report), cases[i].expected) << "case " << i;
    }
    // The redirect was not followed; every request was the same POST.
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), cases.size());
    for (const auto& request : seen) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, kPath);
        EXPECT_EQ(request.headers.at("content-type"), "application/json");
        EXPECT_EQ(request.headers.at("accept"), "application/json");
        // With an Expect header the client could hold back the body until the server gives an
        // interim answer.
        EXPECT_FALSE(request.headers.contains("expect"));
        EXPECT_EQ(request.body, write_feedback_report_json(report));
    }
}

TEST(PostFeedbackReport, TransportFailuresMayBeRetried) {
    const FeedbackReport report = report_with_id("20260314-092653-0011223344556677");
    ClosedPort closed;
    EXPECT_EQ(post_feedback_report(closed.url(), report), (SendOutcome{SendOutcome::Kind::Failed, "connection failed"}));

    testing::ScriptedHttpServer slow;
    // The reply comes long after the 300 ms limit set below, so the limit and not the answer ends
    // the call.
    slow.script(kPath, {ScriptedReply{.status = 201, .delay = 5s}});
    SendOptions quick;
    quick.total_timeout = 300ms;
    EXPECT_EQ(post_feedback_report(slow.url(kPath), report, quick),
              (SendOutcome{SendOutcome::Kind::Failed, "timeout: global"}));

    // Only the kind is compared for an unsupported scheme; the wording of its error is left open.
    EXPECT_EQ(post_feedback_report("ftp://127.0.0.1/api", report).kind, SendOutcome::Kind::Failed);
}

// Names alone decide: the suffix must be exactly .json with something before it, so ".json" itself
// is left out while a folder named folder.json is listed. The files are created out of order to
// show that the list is sorted, and a missing folder gives an empty list instead of an error.
TEST(QueuedReports, OnlyLowerCaseJsonNamesAreListedInNameOrder) {
    testing::TempDir dir;
    for (const char* name : {"20260314-092653-b.json", "20260101-000000-a.json", "x.JSON", "y.tmp", "z.broken",
                             ".json", "w.json.tmp", "v.Json"})
        testing::write_file(dir.path() / name, "{}");
    fs::create_directory(dir.path() / "folder.json");
    std::vector<std::string> names;
    for (const auto& p : list_queued_reports(dir.path())) names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"20260101-000000-a.json", "20260314-092653-b.json", "folder.json"}));
    EXPECT_TRUE(list_queued_reports(dir.path() / "missing").empty());
}

// Gives each test its own queue folder and a scripted server, and points the sender at that server
// through the environment. Tests then compare what was posted, what is left in the folder and what
// was logged.
class QueuePass : public ::testing::Test {
protected:
    QueuePass() : state_(std::make_shared<FeedbackState>(dir_.path() / "pending_feedback")) {
        ::setenv("FERROVANTA_FEEDBACK_ENDPOINT", server_.url(kPath).c_str(), 1);
    }

    // The file is named after the id, so names in the folder and ids seen by the server can be
    // matched.
    void queue(const std::string& id) {
        testing::write_file(state_->pending_dir / (id + ".json"), write_feedback_report_json(report_with_id(id)));
    }
    std::set<std::string> folder() const {
        std::set<std::string> names;
        std::error_code ec;
        // With an error code passed in, a folder that does not exist yields an empty set instead
        // of an exception.
        for (const auto& e : fs::directory_iterator(state_->pending_dir, ec)) names.insert(e.path().filename().string());
        return names;
    }
    std::vector<std::string> posted_ids() const {
        std::vector<std::string> ids;
        for (const auto& r : server_.requests()) {
            // Ids are read back from the request bodies in order of arrival, so a report posted
            // twice appears twice.
            auto report = read_feedback_report_json(r.body);
            ids.push_back(report ? report->id : "<unreadable>");
        }
        return ids;
    }

    // What the queue logged.
    std::vector<LogEntry> feedback_log() const {
        std::vector<LogEntry> out;
        for (auto& e : state_->log->history())
            if (e.source == "Feedback") out.push_back(e);
        return out;
    }

    // The order of these members matters: the state is built from the folder's path, so the folder
    // has to come first.
    testing::TempDir dir_;
    testing::ScriptedHttpServer server_;
    std::shared_ptr<FeedbackState> state_;
};

TEST_F(QueuePass, WorkerWaitsFifteenSecondsThenFiveMinutesAfterEachPass) {
    queue("20260101-000000-1");
    queue("20260101-000000-2");
    queue("20260101-000000-3");
    server_.script(kPath, {ScriptedReply{.status = 201}, ScriptedReply{.status = 503}, ScriptedReply{.status = 201}});
    testing::ManualClock clock;
    // The thread is declared after the clock it uses, so even when an assertion ends the test
    // early, it is stopped and joined before the clock goes away.
    std::jthread worker([&](std::stop_token stop) { send_queued_feedback_loop(state_, clock, stop); });

    // Time is moved only once the worker is asleep, so that its wait starts from a known moment.
    ASSERT_TRUE(clock.await_sleeps(1));
    clock.advance(14999ms);
    // This waits 200 ms of real time, to give a request sent one millisecond too early the chance
    // to show up.
    EXPECT_FALSE(server_.await_requests(1, 200ms));
    clock.advance(1ms);
    // The first pass: sent, then 503 ends it.
    ASSERT_TRUE(clock.await_sleeps(2));
    EXPECT_EQ(posted_ids(), (std::vector<std::string>{"20260101-000000-1", "20260101-000000-2"}));
    // The first report was accepted and its file removed. The second stays for a retry, and the
    // third was not tried, because a failure that may pass ends the pass.
    EXPECT_EQ(folder(), (std::set<std::string>{"20260101-000000-2.json", "20260101-000000-3.json"}));
    auto log = feedback_log();
    // The 503 leaves no log line of its own; only the count of sent reports is logged.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].key, "log.feedback.sent_queued");
    EXPECT_EQ(log[0].severity, Severity::Info);
    EXPECT_EQ(log[0].params, (LogParams{{"count", "1"}}));

    // The five minutes run from the end of the pass: 299 s must not be enough, and one more second
    // must be.
    clock.advance(299s);
    EXPECT_FALSE(server_.await_requests(3, 200ms));
    clock.advance(1s);
    ASSERT_TRUE(clock.await_sleeps(3));
    // The second pass starts again with the report that failed. It posts twice while the script
    // has only one reply left, and the count of 2 below requires both posts to succeed.
    EXPECT_EQ(posted_ids(), (std::vector<std::string>{"20260101-000000-1", "20260101-000000-2",
                                                      "20260101-000000-2", "20260101-000000-3"}));
    EXPECT_TRUE(folder().empty());
    log = feedback_log();
    ASSERT_EQ(log.size(), 2u);
    // The count belongs to one pass and is not a running total, which would be 3 here.
    EXPECT_EQ(log[1].params, (LogParams{{"count", "2"}}));

    // An empty queue: a pass that sends and logs nothing.
    clock.advance(300s);
    ASSERT_TRUE(clock.await_sleeps(4));
    EXPECT_EQ(server_.requests().size(), 4u);
    EXPECT_EQ(feedback_log().size(), 2u);
}

// A pass over a missing folder and one over an empty folder must both end quietly, with no request
// and no log line.
TEST_F(QueuePass, MissingFolderGivesAnEmptyPass) {
    send_queued_reports(*state_);
    fs::create_directories(state_->pending_dir);
    send_queued_reports(*state_);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_TRUE(feedback_log().empty());
}

// Broken JSON, a report without its required fields and bytes that are not UTF-8 are treated
// alike: the file gets the ending .broken and the pass moves on. Otherwise one bad file at the
// front would block the reports behind it.
TEST_F(QueuePass, UnreadableFilesAreSetAsideAndThePassGoesOn) {
    testing::write_file(state_->pending_dir / "20260101-000000-1.json", "{\"id\":");
    testing::write_file(state_->pending_dir / "20260101-000000-2.json", R"({"id":"x"})");
    testing::write_file(state_->pending_dir / "20260101-000000-3.json", "\xff\xfe{}");
    queue("20260101-000000-4");
    // This file and the next hold valid reports under names that the queue does not list, so they
    // must be neither sent nor renamed.
    testing::write_file(state_->pending_dir / "20260101-000000-5.JSON", write_feedback_report_json(report_with_id("5")));
    testing::write_file(state_->pending_dir / "20260101-000000-6.tmp", write_feedback_report_json(report_with_id("6")));
    server_.script(kPath, {ScriptedReply{.status = 200}});
    send_queued_reports(*state_);
    EXPECT_EQ(posted_ids(), (std::vector<std::string>{"20260101-000000-4"}));
    EXPECT_EQ(folder(), (std::set<std::string>{"20260101-000000-1.broken", "20260101-000000-2.broken",
                                               "20260101-000000-3.broken", "20260101-000000-5.JSON",
                                               "20260101-000000-6.tmp"}));
    // Set aside for good: a later pass leaves them.
    send_queued_reports(*state_);
    // The .broken files no longer match the listing, so the total stays at the one request from
    // the first pass.
    EXPECT_EQ(server_.requests().size(), 1u);
}

// A refusal is final, so the file goes and the pass continues with the next report, unlike the 503
// above, which ends it. Nothing was sent, so there is no line with a count, only one warning for
// each report.
TEST_F(QueuePass, RefusedReportsAreDroppedAndLoggedOneByOne) {
    queue("20260101-000000-1");
    queue("20260101-000000-2");
    server_.script(kPath, {ScriptedReply{.status = 422, .body = R"({"error":"spam"})"}, ScriptedReply{.status = 404}});
    send_queued_reports(*state_);
    EXPECT_TRUE(folder().empty());
    const auto log = feedback_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].key, "log.feedback.rejected");
    EXPECT_EQ(log[0].severity, Severity::Warning);
    // The id tells which report was lost, and the message is the server's own text or, failing
    // that, the status.
    EXPECT_EQ(log[0].params, (LogParams{{"id", "20260101-000000-1"}, {"message", "spam"}}));
    EXPECT_EQ(log[1].params, (LogParams{{"id", "20260101-000000-2"}, {"message", "HTTP 404"}}));
}

TEST_F(QueuePass, StoppingTheWorkerCutsAPostShortAndKeepsItsReport) {
    queue("20260101-000000-1");
    // The reply is held back for 60 s, far longer than the test allows, so the worker can only
    // finish in time if the stop request interrupts the post.
    server_.script(kPath, {ScriptedReply{.status = 201, .delay = 60s}});
    testing::ManualClock clock;
    std::jthread worker([&](std::stop_token stop) { send_queued_feedback_loop(state_, clock, stop); });
    ASSERT_TRUE(clock.await_sleeps(1));
    clock.advance(15s);
    // The stop must come while the post is under way, so the test first waits until the request
    // has reached the server.
    ASSERT_TRUE(server_.await_requests(1));
    const auto asked = std::chrono::steady_clock::now();
    worker.request_stop();
    worker.join();
    // Real time is measured here, because the manual clock governs the worker's sleeps and not the
    // network. Ten seconds leave room for a slow machine and are still well below the 60 s delay.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    // No answer arrived, so the report counts as unsent and its file stays under its own name for
    // a later pass.
    EXPECT_EQ(folder(), (std::set<std::string>{"20260101-000000-1.json"}));
}

}  // namespace
}  // namespace ferrovanta::feedback_sending_test
