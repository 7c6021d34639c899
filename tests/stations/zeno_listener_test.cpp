// The sensor-node server on a loopback port of its own, reached by TCP
// clients the test opens: its lines, its events and log entries, its limits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "logger/logger.h"
#include "stations/zeno_line.h"
#include "stations/zeno_listener.h"
#include "support/manual_clock.h"
#include "support/sensor_events.h"

namespace ferrovanta::zeno_listener_test {
namespace {

using namespace std::chrono_literals;
// Longest that a wait for something expected may take. The polling loops return as soon as their
// condition holds, so a passing test does not spend this time.
constexpr auto kCeiling = 20s;

// The node goes where readers find `module` and the pin where they find `input`; the zero before
// them is the same for each event these tests expect.
SensorEvent node_event(bool state, std::uint8_t node, std::uint8_t pin) {
    return SensorEvent{state, SensorEventSource::Hardware, 0, node, pin};
}

// The log the listeners of a test write to, fresh for each test.
std::shared_ptr<Log>& test_log() {
    // Made on first use and handed out by reference, which lets mark_log_start() put a new Log in
    // its place.
    static std::shared_ptr<Log> log = std::make_shared<Log>();
    return log;
}
// Has to run before a listener is started: the options take whatever log is current then, and
// after a later swap entries() would read a log that listener does not write to.
void mark_log_start() { test_log() = std::make_shared<Log>(); }

// Matches keep the order of the history. The result is empty when nothing has the key, so callers
// index it only after await_entries() or a size check has passed.
std::vector<LogEntry> entries(const std::string& key) {
    std::vector<LogEntry> out;
    for (auto& e : test_log()->history()) {
        if (e.key == key) out.push_back(std::move(e));
    }
    return out;
}

// Succeeds at n or more entries, so a test that needs an exact count checks the size separately.
// The count is read before the clock, so entries that arrive during the last sleep still count.
bool await_entries(const std::string& key, std::size_t n) {
    const auto end = std::chrono::steady_clock::now() + kCeiling;
    while (entries(key).size() < n) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A sensor node: one TCP connection to the server.
class Node {
public:
    // Nothing is thrown when connecting fails; tests ask connected() instead. Success means the
    // kernel has completed the handshake, not that the server has accepted the connection, which
    // is why some tests also wait for the client_connected entry.
    explicit Node(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        // The kernel picks the local port while connecting, so it can be read only from here on.
        // It is stored because address() is still needed after close() has given up the
        // descriptor.
        sockaddr_in local{};
        socklen_t len = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
        local_port_ = ntohs(local.sin_port);
    }
    // Runs close() again even when the test has already called it, which the -1 marker makes
    // harmless.
    ~Node() { close(); }

    bool connected() const { return connected_; }
    // As the server logs this node.
    std::string address() const { return "127.0.0.1:" + std::to_string(local_port_); }
    // MSG_NOSIGNAL turns a write to a connection the server has closed into a false result;
    // without it SIGPIPE would end the whole test process. A partial write counts as failure too.
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Resetting the descriptor keeps a second call from closing a number that the process, which
    // also runs the server, may have given to another socket by then.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // True once the server has closed the connection.
    bool closed_by_server(std::chrono::milliseconds limit) {
        // The poll wakes for data as well as for the end of the stream, so the read has to tell
        // them apart: zero bytes means closed, one byte means the server sent something. A timeout
        // returns false, and a limit of 0ms asks about this very moment.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
        char c;
        return ::recv(fd_, &c, 1, 0) == 0;
    }

private:
    // Owned by this object; -1 once closed.
    int fd_;
    bool connected_ = false;
    std::uint16_t local_port_ = 0;
};

// Gives each test a fresh log, an event channel and a running listener with otherwise default
// options.
class ZenoListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mark_log_start();
        auto [sender, receiver] = sensor_event_channel();
        receiver_.emplace(std::move(receiver));
        ZenoListenerOptions options;
        // Port 0 lets the kernel choose a free one, so runs side by side do not collide; the real
        // number comes from port() after the start.
        options.port = 0;
        options.log = test_log();
        listener_ = start_zeno_listener(std::move(sender), options);
        // A fatal failure in SetUp keeps the test body from running, so no test uses a missing
        // listener.
        ASSERT_NE(listener_, nullptr);
        port_ = listener_->port();
    }

    std::vector<SensorEvent> take_events(std::size_t n) { return testing::take_sensor_events(*receiver_, n, kCeiling); }
    bool no_more_events() { return testing::no_more_sensor_events(*receiver_, 200ms); }

    // Optional so that a test can destroy the receiver early and thereby close the channel.
    // Declared before the listener, it is destroyed after it, so the channel stays open until the
    // listener has gone.
    std::optional<SensorEventReceiver> receiver_;
    std::unique_ptr<ZenoListener> listener_;
    std::uint16_t port_ = 0;
};

// Follows one connection from its first report to its end, then opens a second one to show that
// remembered states belong to a connection.
TEST_F(ZenoListenerTest, ForwardsTheFirstReportOfEachInputAndThenItsChanges) {
    {
        Node node(port_);
        ASSERT_TRUE(node.connected());
        ASSERT_TRUE(await_entries("log.zeno.client_connected", 1));
        EXPECT_EQ(entries("log.zeno.client_connected")[0].params, (LogParams{{"addr", node.address()}}));
        EXPECT_EQ(entries("log.zeno.client_connected")[0].source, "ZENO");
        // Two lines in one segment; a carriage return does no harm.
        ASSERT_TRUE(node.send("$08030A0301\n$08030A0301\r\n"));
        // The second line repeats the state of the first and adds no event. If it did, it would
        // turn up at the head of the next three.
        EXPECT_EQ(take_events(1), (std::vector<SensorEvent>{node_event(true, 10, 3)}));
        // The third line shows that text after the eleven characters of a report is ignored and
        // that a state of 80 counts as true. The closing "$08" starts a line that the next two
        // sends continue to "$0803010301": node 1, pin 3, on.
        ASSERT_TRUE(node.send("$08030A0300\r\n$0803FFFF00\n$0803ff0180 and more\n$08"));
        ASSERT_TRUE(node.send("030103"));
        // The last line has no line feed: the end of the connection ends it.
        std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(node.send("01"));
        EXPECT_EQ(take_events(3), (std::vector<SensorEvent>{node_event(false, 10, 3), node_event(false, 255, 255),
                                                            node_event(true, 255, 1)}));
        // The unfinished line is complete in content but has not ended, so nothing may come of it
        // until the connection closes.
        EXPECT_TRUE(no_more_events());
        node.close();
        EXPECT_EQ(take_events(1), (std::vector<SensorEvent>{node_event(true, 1, 3)}));
        ASSERT_TRUE(await_entries("log.zeno.client_disconnected", 1));
        EXPECT_EQ(entries("log.zeno.client_disconnected")[0].params, (LogParams{{"addr", node.address()}}));
    }
    // Read after the disconnect entry has appeared, by which time the report completed by closing
    // is expected in the log too. The five are the events above in order, so index 2 is node 255,
    // pin 255.
    const auto logged = entries("log.zeno.sensor");
    ASSERT_EQ(logged.size(), 5u);
    EXPECT_EQ(logged[0].params, (LogParams{{"node", "10"}, {"pin", "3"}, {"state", "true"}}));
    EXPECT_EQ(logged[2].params, (LogParams{{"node", "255"}, {"pin", "255"}, {"state", "false"}}));
    EXPECT_EQ(logged[2].severity, Severity::Info);

    // A new connection starts with nothing known: the same state goes again.
    Node again(port_);
    ASSERT_TRUE(again.send("$08030A0300\n"));
    EXPECT_EQ(take_events(1), (std::vector<SensorEvent>{node_event(false, 10, 3)}));
}

// Sends the unusable lines first and a good report last on the same connection. The event from the
// last one shows that the server has read past the others and is still listening.
TEST_F(ZenoListenerTest, IgnoresWhatIsNotAReportAndKeepsTheConnection) {
    Node node(port_);
    const std::string ignored[] = {
        "$08030A030",            // 10 bytes
        "$08040A0301",           // another prefix
        "$08030G0301",           // not a hexadecimal number
        "$0803-10301",           // a sign that is not a plus
        "$08030A0301\xFF",       // not UTF-8
        "",                       // an empty line
        std::string(10000, 'x'),  // far over the cap
        "$08030A0301" + std::string(300, ' '),  // a report, but over the cap
    };
    // The line feed is added here, so the empty string goes out as a bare line end.
    for (const auto& line : ignored) ASSERT_TRUE(node.send(line + "\n"));
    // A plus sign and one digit read as that digit.
    ASSERT_TRUE(node.send("$0803+A+3+1\n"));
    EXPECT_EQ(take_events(1), (std::vector<SensorEvent>{node_event(true, 10, 3)}));
    EXPECT_TRUE(no_more_events());
    EXPECT_TRUE(entries("log.zeno.client_disconnected").empty());
}

// Checks that a failed send costs neither the connection nor the memory of input states.
TEST_F(ZenoListenerTest, AClosedChannelIsLoggedAndTheConnectionStaysOpen) {
    Node node(port_);
    // Destroying the receiver closes the channel, so each later send by the listener fails.
    receiver_.reset();
    ASSERT_TRUE(node.send("$0803010101\n$0803010201\n"));
    ASSERT_TRUE(await_entries("log.zeno.send_event_failed", 2));
    const auto failed = entries("log.zeno.send_event_failed");
    EXPECT_EQ(failed[0].severity, Severity::Error);
    EXPECT_EQ(failed[0].params, (LogParams{{"error", "sending on a closed channel"}}));
    EXPECT_TRUE(entries("log.zeno.sensor").empty());
    // The state is remembered all the same: a repeat logs nothing more.
    ASSERT_TRUE(node.send("$0803010101\n$0803010100\n"));
    ASSERT_TRUE(await_entries("log.zeno.send_event_failed", 3));
    // The wait above ends at three entries; this pause gives a wrongly logged fourth time to
    // appear.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(entries("log.zeno.send_event_failed").size(), 3u);
    EXPECT_TRUE(entries("log.zeno.client_disconnected").empty());
}

TEST_F(ZenoListenerTest, WhenFullTheQuietestConnectionMakesRoomForANewOne) {
    std::vector<std::unique_ptr<Node>> nodes;
    // Fills the listener to its limit of 64, so that one more connection forces a choice.
    for (int i = 0; i < 64; ++i) {
        nodes.push_back(std::make_unique<Node>(port_));
        ASSERT_TRUE(nodes.back()->connected());
    }
    // A completed handshake may still be waiting to be accepted. All 64 entries have to be there
    // before the order of connecting can decide who is quietest.
    ASSERT_TRUE(await_entries("log.zeno.client_connected", 64));
    // The first one to connect has spoken since: the second is the quietest.
    ASSERT_TRUE(nodes[0]->send("$0803010101\n"));
    // Taking the event shows that the server has handled the line before the extra node connects.
    // Otherwise the first node could still count as the quietest.
    EXPECT_EQ(take_events(1), (std::vector<SensorEvent>{node_event(true, 1, 1)}));
    Node extra(port_);
    ASSERT_TRUE(extra.connected());
    EXPECT_TRUE(nodes[1]->closed_by_server(kCeiling));
    ASSERT_TRUE(await_entries("log.zeno.client_replaced", 1));
    // Copied, because the vector that entries() returns is gone after this statement.
    const auto replaced = entries("log.zeno.client_replaced")[0];
    EXPECT_EQ(replaced.params.at("addr"), nodes[1]->address());
    EXPECT_EQ(replaced.params.at("new_addr"), extra.address());
    EXPECT_EQ(replaced.severity, Severity::Info);
    ASSERT_TRUE(await_entries("log.zeno.client_disconnected", 1));
    EXPECT_EQ(entries("log.zeno.client_disconnected")[0].params, (LogParams{{"addr", nodes[1]->address()}}));

    // The newcomer must be served, not merely accepted, and the node that spoke must keep its
    // place.
    ASSERT_TRUE(extra.send("$0803050501\n"));
    EXPECT_EQ(take_events(1), (std::vector<SensorEvent>{node_event(true, 5, 5)}));
    EXPECT_FALSE(extra.closed_by_server(50ms));
    EXPECT_FALSE(nodes[0]->closed_by_server(0ms));
    EXPECT_EQ(entries("log.zeno.client_replaced").size(), 1u);
}

// A listener of the test's own, with its options.
struct OwnListener {
    // Port and log are overwritten whatever the caller set, so a test fills in only the options it
    // is about. A failed start leaves `listener` null, which the tests check.
    explicit OwnListener(ZenoListenerOptions options) {
        auto [sender, receiver_] = sensor_event_channel();
        receiver.emplace(std::move(receiver_));
        options.port = 0;
        options.log = test_log();
        listener = start_zeno_listener(std::move(sender), options);
    }
    // Destroyed after the listener, as in the fixture, so the channel outlives the sending side.
    std::optional<SensorEventReceiver> receiver;
    std::unique_ptr<ZenoListener> listener;
};

// One node keeps reporting for 800ms, longer than the 500ms idle time, while the other stays
// silent. The first survives only if its reports restart the time.
TEST(ZenoIdleConnections, AConnectionThatSendsNothingForTheIdleTimeIsClosed) {
    mark_log_start();
    ZenoListenerOptions options;
    options.idle_timeout = 500ms;
    OwnListener own(options);
    ASSERT_NE(own.listener, nullptr);
    Node talking(own.listener->port());
    Node quiet(own.listener->port());
    // Each report puts the time off.
    const auto until = std::chrono::steady_clock::now() + 800ms;
    for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
        ASSERT_TRUE(talking.send(fmt::format("$08030101{:02X}\n", n % 2)));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(quiet.closed_by_server(kCeiling));
    // Has to come right after the loop: the last report is then about 50ms old, well within the
    // idle time. Once that node falls silent too, it is closed in its turn below.
    EXPECT_FALSE(talking.closed_by_server(0ms));
    ASSERT_TRUE(await_entries("log.zeno.client_idle", 1));
    EXPECT_EQ(entries("log.zeno.client_idle")[0].params, (LogParams{{"addr", quiet.address()}, {"seconds", "0.5"}}));
    EXPECT_TRUE(talking.closed_by_server(kCeiling));
    ASSERT_TRUE(await_entries("log.zeno.client_disconnected", 2));
}

// Resident memory of this process, from /proc.
std::size_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number follows the six characters of the label and is in kB; std::stoul skips the
        // blanks before it and stops at the unit. "VmRSS: 2048 kB" gives 2048 * 1024 = 2097152
        // bytes.
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

// A node reporting faster than the rate: what goes beyond it is held, the
// limit is logged once, and the last state of every input follows.
TEST(ZenoRateLimit, ChangesBeyondTheRateAreHeldAndTheirLastStateFollows) {
    mark_log_start();
    ZenoListenerOptions options;
    // 100 events a second with a burst of 10.
    options.rate = ZenoRate{100, 10};
    OwnListener own(options);
    ASSERT_NE(own.listener, nullptr);
    Node node(own.listener->port());
    std::string flood;
    // Changes of one input coalesce while it is held: 64 inputs, more than
    // the burst, make the limit bite.
    for (int n = 0; n < 1024; ++n) flood += fmt::format("$080301{:02X}{:02X}\n", n % 64, n / 64 % 2);
    for (int pin = 0; pin < 64; ++pin) flood += fmt::format("$080301{:02X}01\n", pin);
    ASSERT_TRUE(node.send(flood));
    std::map<int, bool> last;
    std::size_t events = 0;
    const auto end = std::chrono::steady_clock::now() + kCeiling;
    // Ends early once each of the 64 inputs has been seen and its newest event says on. At the
    // ceiling it ends anyway, and the checks below name the pins left off.
    while (std::chrono::steady_clock::now() < end &&
           !(last.size() == 64 && std::all_of(last.begin(), last.end(), [](auto& p) { return p.second; }))) {
        if (auto e = own.receiver->try_receive()) {
            ++events;
            // A later event overwrites an earlier one, so the map holds the newest state of each
            // input.
            last[e->input] = e->state;
        } else {
            std::this_thread::sleep_for(2ms);
        }
    }
    ASSERT_EQ(last.size(), 64u);
    for (const auto& [pin, state] : last) EXPECT_TRUE(state) << pin;
    // A quarter of the 1024 changes sent. Staying below it shows that held changes were merged
    // rather than queued one by one.
    EXPECT_LT(events, 256u) << "every change went on";
    ASSERT_TRUE(await_entries("log.zeno.rate_limited", 1));
    const auto limited = entries("log.zeno.rate_limited");
    EXPECT_EQ(limited.size(), 1u);
    EXPECT_EQ(limited[0].severity, Severity::Warning);
    EXPECT_EQ(limited[0].params, (LogParams{{"addr", node.address()}, {"rate", "100"}}));
    // Each event is logged once it is sent.
    ASSERT_TRUE(await_entries("log.zeno.sensor", events));
    EXPECT_EQ(entries("log.zeno.sensor").size(), events);
}

// Eight nodes flooding toggles with nobody taking the events: the channel
// holds one event per input, the log a few entries per connection, and the
// last states come through.
TEST(ZenoRateLimit, AFloodFromEightNodesStaysBounded) {
    mark_log_start();
    OwnListener own(ZenoListenerOptions{});
    ASSERT_NE(own.listener, nullptr);
    const std::size_t resident_before = resident_bytes();
    // The distance between the ids before and after tells how many entries the flood added,
    // without counting the history.
    const std::uint64_t first_id = test_log()->next_id();
    std::vector<std::thread> floods;
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < 8; ++i) nodes.push_back(std::make_unique<Node>(own.listener->port()));
    for (int i = 0; i < 8; ++i) {
        // The thread takes `i` by value, since the loop goes on changing it, and refers to the
        // Node itself, which stays put on the heap and outlives the join.
        floods.emplace_back([&node = *nodes[i], i] {
            std::string chunk;
            // The pin runs through 0 to 15 and the state flips after each run: n = 17 is pin 1,
            // on. With 2000 lines in 20 rounds, each node sends 40,000 reports.
            for (int n = 0; n < 2000; ++n) chunk += fmt::format("$0803{:02X}{:02X}{:02X}\n", i, n % 16, n / 16 % 2);
            for (int round = 0; round < 20; ++round) EXPECT_TRUE(node.send(chunk));
            // Ends with each input on, which gives the test a known final state to wait for
            // whatever was merged before.
            std::string last;
            for (int pin = 0; pin < 16; ++pin) last += fmt::format("$0803{:02X}{:02X}01\n", i, pin);
            EXPECT_TRUE(node.send(last));
        });
    }
    // No event is taken until the floods have been sent in full, so the first look at the queue
    // below finds what piled up with nobody reading.
    for (auto& t : floods) t.join();
    std::map<std::pair<int, int>, bool> last;
    std::size_t events = 0;
    const auto end = std::chrono::steady_clock::now() + kCeiling;
    auto all_active = [&] {
        // Eight nodes with 16 pins each make 128 inputs.
        return last.size() == 128 && std::all_of(last.begin(), last.end(), [](auto& p) { return p.second; });
    };
    while (!all_active() && std::chrono::steady_clock::now() < end) {
        // The same 128 bounds the queue: a newer event for an input takes the place of the waiting
        // one. It is checked before each drain, when the queue is at its fullest.
        EXPECT_LE(own.receiver->waiting(), 128u);
        std::this_thread::sleep_for(20ms);
        while (auto e = own.receiver->try_receive()) {
            ++events;
            last[{e->module, e->input}] = e->state;
        }
    }
    EXPECT_TRUE(all_active());
    // 320,000 reports, 160,000 of them changes: each connection's burst and
    // a few seconds at its rate went on.
    const std::uint64_t logged = test_log()->next_id() - first_id;
    // At most 1000 per connection on average, against the 40,000 reports each one sent.
    EXPECT_LT(logged, 8 * 1000u);
    EXPECT_LT(events, 8 * 1000u);
    EXPECT_LT(resident_bytes(), resident_before + 256u * 1024 * 1024);
}

// The fixture's listener holds the port, so a second start on it must fail and return null. The
// failure is logged before the start returns, so the entries are read without waiting.
TEST_F(ZenoListenerTest, ATakenPortIsLoggedAndGivesNoServer) {
    auto [sender, receiver] = sensor_event_channel();
    ZenoListenerOptions options;
    options.port = port_;
    options.log = test_log();
    EXPECT_EQ(start_zeno_listener(sender, options), nullptr);
    const auto failed = entries("log.zeno.bind_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].severity, Severity::Error);
    EXPECT_EQ(failed[0].params, (LogParams{{"port", std::to_string(port_)}, {"error", "Address already in use"}}));
    // Each start logs its own beginning, and only a listening one its port.
    EXPECT_EQ(entries("log.zeno.starting").size(), 2u);
    ASSERT_EQ(entries("log.zeno.listener_started").size(), 1u);
    EXPECT_EQ(entries("log.zeno.listener_started")[0].params, (LogParams{{"port", std::to_string(port_)}}));
}

// Makes each accept fail and drives the pauses from a hand-moved clock, so the length of the pause
// is checked exactly instead of by real time.
TEST(ZenoAcceptLoop, PausesAfterEachFailedAccept) {
    mark_log_start();
    testing::ManualClock clock;
    // The clock and the counter are declared before the listener because it uses both by address
    // until it is stopped.
    std::atomic<int> accepts{0};
    ZenoListenerOptions options;
    options.port = 0;
    options.clock = &clock;
    options.log = test_log();
    options.accept = [&](int, int) -> Result<int> {
        ++accepts;
        return Err("Too many open files");
    };
    auto [sender, receiver] = sensor_event_channel();
    auto listener = start_zeno_listener(sender, options);
    ASSERT_NE(listener, nullptr);
    for (int round = 1; round <= 3; ++round) {
        // The number of sleeps adds up over the rounds, and each follows one failed accept. Once
        // the loop sleeps for the nth time, exactly n accepts must have been made.
        ASSERT_TRUE(clock.await_sleeps(static_cast<std::size_t>(round)));
        EXPECT_EQ(accepts.load(), round);
        // One millisecond short of the 100ms pause. The real sleep after it gives a loop that woke
        // too early time to show itself, and the last millisecond then releases the retry.
        clock.advance(99ms);
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(accepts.load(), round) << "no retry before the pause is over";
        clock.advance(1ms);
    }
    ASSERT_TRUE(clock.await_sleeps(4));
    EXPECT_EQ(accepts.load(), 4);
    // The failures are not logged.
    for (const auto& e : test_log()->history()) EXPECT_NE(e.severity, Severity::Error) << e.key;
    listener.reset();  // stops within the pause
}

TEST(ZenoLine, ReadsReportsAndRefusesTheRest) {
    struct Case {
        std::string line;
        std::optional<ZenoReport> report;
    };
    // The two \xC3 cases differ in the byte after it: alone it is a broken UTF-8 sequence and
    // spoils a line whose first eleven characters are good, while with \xA9 it is a whole
    // character and is ignored as trailing text. A plus needs a digit after it, and a blank does
    // not stand in for one.
    const Case cases[] = {
        {"$08030A0301", ZenoReport{10, 3, true}},
        {"$0803FFFF00", ZenoReport{255, 255, false}},
        {"$0803ff0180", ZenoReport{255, 1, true}},
        {"$08030A0300\r", ZenoReport{10, 3, false}},
        {"$0803+A0301", ZenoReport{10, 3, true}},
        {"$08030A030", std::nullopt},
        {"$08040A0301", std::nullopt},
        {"$08030G0301", std::nullopt},
        {"$08030A03+G", std::nullopt},
        {"$08030A03++", std::nullopt},
        {"$0803 A0301", std::nullopt},
        {"$08030A0301\xC3", std::nullopt},
        {"$08030A0301\xC3\xA9", ZenoReport{10, 3, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_zeno_line(c.line), c.report) << c.line;
}

TEST(ZenoLine, SplitterGathersLinesAcrossReadsAndDropsOverlongOnes) {
    ZenoLineSplitter splitter;
    std::vector<std::string> lines;
    // Each line is copied into a string, since the view need not stay valid after the callback.
    auto feed = [&](const std::string& bytes) {
        splitter.feed(std::span<const char>(bytes.data(), bytes.size()), [&](std::string_view l) {
            lines.emplace_back(l);
        });
    };
    feed("ab");
    // Completes "abc" from two reads and leaves "d" pending for the next one.
    feed("c\nd");
    // With the pending "d" this line is exactly at the cap and is kept, as is the next; the limit
    // counts the whole line across reads, without the line feed.
    feed(std::string(kZenoMaxLineBytes - 1, 'e') + "\n");
    feed(std::string(kZenoMaxLineBytes, 'f') + "\n");
    // One byte over the cap with no line end yet. The "g" that follows still belongs to the
    // dropped line, and "last" starts a new one after the line feed.
    feed(std::string(kZenoMaxLineBytes + 1, 'g'));
    feed("g\nlast");
    const std::vector<std::string> expected{"abc", "d" + std::string(kZenoMaxLineBytes - 1, 'e'),
                                            std::string(kZenoMaxLineBytes, 'f')};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(splitter.finish(), "last");
    // The first call handed over the pending text and cleared it, so nothing is left for a second.
    EXPECT_EQ(splitter.finish(), std::nullopt);
    feed(std::string(kZenoMaxLineBytes + 1, 'h'));
    EXPECT_EQ(splitter.finish(), std::nullopt) << "an overlong last line is dropped too";
}

}  // namespace
}  // namespace ferrovanta::zeno_listener_test
