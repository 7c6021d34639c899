/*
 * Checks the log from the entry it stores to the places that entry reaches: the bounded history,
 * standard error and an attached shell. Ids count up from one and are not reused, so the tests
 * read from them which entries the ring dropped. Both a count and a byte total limit the ring,
 * with the oldest entries going first. The last test runs writers and a reader together, and then
 * checks that no id or event was lost.
 */
#include "logger/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "shell/fake_shell.h"

namespace ferrovanta::logger_test {
namespace {

using ::testing::HasSubstr;

// "HH:MM:SS.mmm" with hours 00-23.
bool is_time_of_day(const std::string& t) {
    // The length is tested first, so the fixed positions read below are in range.
    if (t.size() != 12 || t[2] != ':' || t[5] != ':' || t[8] != '.') return false;
    for (int i : {0, 1, 3, 4, 6, 7, 9, 10, 11}) {
        if (t[i] < '0' || t[i] > '9') return false;
    }
    // With digits already assured, comparing text equals comparing numbers: "23" passes and "24"
    // does not. For minutes and seconds the tens digit decides, so 59 is the highest.
    return t.substr(0, 2) <= "23" && t[3] <= '5' && t[6] <= '5';
}

TEST(Logger, FirstEntryHasIdOneAndALocalTimestamp) {
    Log log;
    log.message(Severity::Info, "Application starting...", "Main");
    auto history = log.history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].id, 1u);
    EXPECT_EQ(history[0].key, "");
    EXPECT_EQ(history[0].message, "Application starting...");
    EXPECT_EQ(history[0].source, "Main");
    EXPECT_TRUE(is_time_of_day(history[0].timestamp)) << history[0].timestamp;
}

TEST(Logger, RingKeepsTheLastThousandInOrder) {
    Log log;
    // One entry more than the ring holds: id 1 falls out, leaving 2 to 1001.
    for (int i = 0; i < 1001; ++i) log.info("log.test.entry", {}, "Main");
    auto history = log.history();
    ASSERT_EQ(history.size(), kLogRingCapacity);
    EXPECT_EQ(history.front().id, 2u);
    EXPECT_EQ(history.back().id, 1001u);
    for (std::size_t i = 1; i < history.size(); ++i) EXPECT_EQ(history[i].id, history[i - 1].id + 1);
}

// Entries with long texts: the ring keeps fewer of them, never more than its
// byte bound, and always the newest, however large.
TEST(Logger, RingIsBoundedByBytesToo) {
    Log log;
    const std::string long_text(64 * 1024, 'x');
    for (int i = 0; i < 1000; ++i) log.info("log.test.entry", {{"what", long_text}}, "ECoS");
    // Takes a fresh history on each call, so it measures the ring as it is at that moment.
    auto total = [&] {
        std::size_t bytes = 0;
        for (const auto& e : log.history()) bytes += log_entry_bytes(e);
        return bytes;
    };
    auto history = log.history();
    EXPECT_LE(total(), kLogRingBytes);
    // The ring must also stay nearly full: dropping should stop once the rest fits. The gap is
    // then less than one entry, and two text lengths leave room for the other fields of an entry.
    EXPECT_GT(total(), kLogRingBytes - 2 * long_text.size());
    EXPECT_EQ(history.back().id, 1000u);
    // Small entries take the room back up to the count.
    for (int i = 0; i < 1000; ++i) log.info("log.test.entry", {}, "Main");
    EXPECT_EQ(log.history().size(), kLogRingCapacity);
    // This entry alone is twice the byte bound. It pushes out everything else but is itself kept,
    // so the history is not left empty. Its id is 2001 after two rounds of 1000.
    log.message(Severity::Info, std::string(2 * kLogRingBytes, 'y'), "Main");
    history = log.history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].id, 2001u);
}

TEST(Logger, ErrorLinesGoToStandardError) {
    struct Case {
        Severity severity;
        std::string key;
        LogParams params;
        std::optional<std::string> message;
        std::string expected_tail;  // empty: nothing on standard error
    };
    Log log;
    // Only the Error entries reach standard error. A keyed entry shows its key, with params in
    // brackets if there are some; an entry with a message shows that message, and its params are
    // left out.
    const Case cases[] = {
        {Severity::Error, "log.z21.timeout", {}, std::nullopt, "[Error] [Z21] log.z21.timeout\n"},
        {Severity::Error, "log.project.save_failed", {{"error", "disk full"}}, std::nullopt,
         "[Error] [Z21] log.project.save_failed(error=disk full)\n"},
        {Severity::Error, "", {{"a", "1"}}, "Ready message", "[Error] [Z21] Ready message\n"},
        {Severity::Warning, "log.warn", {}, std::nullopt, ""},
        {Severity::Info, "log.info", {}, std::nullopt, ""},
        {Severity::Debug, "log.debug", {}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        LogEntry e;
        e.id = log.next_id();
        // A fixed time lets the whole line be compared, prefix included.
        e.timestamp = "12:34:56.789";
        e.severity = c.severity;
        e.key = c.key;
        e.params = c.params;
        e.message = c.message;
        e.source = "Z21";
        log.push(e);
        // Fetching the text also ends the capture, so each round starts its own before pushing.
        std::string err = ::testing::internal::GetCapturedStderr();
        if (c.expected_tail.empty()) {
            EXPECT_EQ(err, "") << c.key;
        } else {
            EXPECT_EQ(err, "[12:34:56.789] " + c.expected_tail);
        }
    }
}

TEST(Logger, DisplayTextJoinsSeveralParams) {
    LogEntry e;
    e.key = "log.travel.started";
    // No message is set, so the text is built from the key and the name=value pairs.
    e.params = {{"from", "A"}, {"to", "B"}};
    EXPECT_EQ(log_display_text(e), "log.travel.started(from=A, to=B)");
}

TEST(Logger, JsonForm) {
    LogEntry keyed{7, "01:02:03.004", Severity::Warning, "log.x", {{"name", "Say \"hi\"\n"}}, std::nullopt, "Project"};
    std::string out;
    write_log_entry_json(keyed, out);
    // In a raw string the backslash stays as written, so \n here is the two-character JSON escape
    // and not a line break.
    EXPECT_EQ(out,
              R"({"id":7,"timestamp":"01:02:03.004","severity":"Warning","key":"log.x",)"
              R"("params":{"name":"Say \"hi\"\n"},"message":null,"source":"Project"})");

    LogEntry ready{8, "01:02:03.005", Severity::Debug, "", {}, "done", "Main"};
    out.clear();
    write_log_entry_json(ready, out);
    EXPECT_EQ(out,
              R"({"id":8,"timestamp":"01:02:03.005","severity":"Debug","key":"","params":{},)"
              R"("message":"done","source":"Main"})");
}

TEST(Logger, EventsOnlyOnceTheShellIsAttached) {
    FakeShell shell;
    Log log;
    log.message(Severity::Info, "Application starting...", "Main");
    EXPECT_TRUE(shell.events().empty());

    // Attaching does not replay earlier entries: id 1 stays in the history, and the single event
    // carries id 2.
    log.attach_shell(&shell);
    log.debug("log.system.started", {}, "System");
    log.attach_shell(nullptr);

    auto events = shell.events_named("log-message");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_THAT(*events[0].payload, HasSubstr(R"("id":2,)"));
    EXPECT_THAT(*events[0].payload, HasSubstr(R"("severity":"Debug","key":"log.system.started")"));
    EXPECT_EQ(log.history().size(), 2u);
}

TEST(Logger, ManyThreadsLogWhileTheRingIsRead) {
    FakeShell shell;
    Log log;
    log.attach_shell(&shell);
    // 8 threads times 500 entries makes 4000, well over the ring's capacity, so entries are
    // dropped while others are being added and read.
    constexpr int kThreads = 8;
    constexpr int kPerThread = 500;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            auto h = log.history();
            ASSERT_LE(h.size(), kLogRingCapacity);
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop changes t while the threads
        // run.
        writers.emplace_back([&log, t] {
            for (int i = 0; i < kPerThread; ++i) log.info("log.test.thread", {{"t", std::to_string(t)}}, "Main");
        });
    }
    // The writers are joined before stop is set, so the reader keeps taking histories for as long
    // as entries arrive.
    for (auto& w : writers) w.join();
    stop = true;
    reader.join();
    log.attach_shell(nullptr);

    auto history = log.history();
    ASSERT_EQ(history.size(), kLogRingCapacity);
    std::set<std::uint64_t> ids;
    for (const auto& e : history) ids.insert(e.id);
    // A set drops duplicates, so a full-sized set means that no two kept entries share an id.
    EXPECT_EQ(ids.size(), kLogRingCapacity);
    // Events are not bound by the ring: entries dropped from the history were still sent, 4000 in
    // all.
    EXPECT_EQ(shell.events_named("log-message").size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(log.next_id(), static_cast<std::uint64_t>(kThreads * kPerThread + 1));
}

}  // namespace
}  // namespace ferrovanta::logger_test
