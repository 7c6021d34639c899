// The ECoS worker against a stand-in station on 127.0.0.1: connecting, the
// opening requests and the keep-alive, the locomotive and S88 lists, refused
// commands, supervision and reconnection, and what a misbehaving station
// cannot break.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <fmt/format.h>

#include "logger/logger.h"
#include "stations/ecos/ecos_peer.h"
#include "stations/ecos/ecos_protocol.h"
#include "stations/ecos/ecos_station.h"
#include "ecos_test_support.h"

namespace ferrovanta::ecos::ecos_worker_test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using testing::EcosLog;
using testing::eventually;

// The tests expect these four lines first on a connection, in this order. The last one is also the
// keep-alive, so more copies of it turn up later in a connection's lines.
const Lines kOpening = {"request(10, view)", "queryObjects(10, addr, protocol)", "queryObjects(26, ports)",
                        "get(1, status)"};

// Builds an answer in the station's wire form: a header that echoes the command, the rows, then
// the end line with code and text. Passing no rows and an `end` such as "25 (no control)" makes a
// refusal.
std::string reply(const std::string& command, const Lines& rows = {}, const std::string& end = "0 (OK)") {
    std::string out = "<REPLY " + command + ">\n";
    for (const std::string& row : rows) out += row + "\n";
    return out + "<END " + end + ">\n";
}

Lines without(const Lines& lines, const std::string& dropped) {
    Lines out;
    for (const std::string& l : lines) {
        if (l != dropped) out.push_back(l);
    }
    return out;
}

// A port of 127.0.0.1 on which nothing listens.
std::uint16_t closed_port() {
    // The address is bound with port 0, so the kernel picks a free port and getsockname() tells
    // which. The socket is closed without listen(), so a connection attempt to that port is
    // refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Joins a real station object, with its worker on a thread, to a peer the test controls. The peer
// starts in SetUp(), because build() needs its port; the station is built by the test itself, so
// that rows, responder and timing can be set before the worker runs.
class EcosWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto peer = EcosPeer::start();
        // A fatal failure in SetUp() keeps googletest from running the test body, so the tests may
        // use peer_ without checking it.
        ASSERT_TRUE(peer) << peer.error();
        peer_ = std::move(*peer);
        peer_->set_locomotive_rows(Lines{"1000 addr[3] protocol[DCC28]"});
    }

    // Short periods, so that the tests see many passes; the worker's gate
    // stays closed until open().
    void build(DriverTiming timing = {100ms, 1000ms}, bool with_events = true, std::uint16_t port = 0) {
        // The receiver is kept even when the station gets no sender. A `port` of 0 stands for the
        // peer's own port; another value sends the worker elsewhere, as closed_port() does for the
        // offline test.
        auto [sender, receiver] = sensor_event_channel();
        receiver_.emplace(std::move(receiver));
        StationContext context{system_clock(), system_thread_launcher(),
                               with_events ? std::optional(sender) : std::nullopt, timing, log_.log()};
        auto built = build_ecos_station({"ecos", ::ferrovanta::EcosStation{"127.0.0.1", port ? port : peer_->port()}},
                                        context);
        // Two checks in one: the result must hold a value, and the station pointer in it must not
        // be null.
        ASSERT_TRUE(built && *built);
        station_ = std::move(*built);
    }
    // For tests that have nothing to queue beforehand. Those that want orders waiting before the
    // worker runs call build() and open the gate themselves.
    void start(DriverTiming timing = {100ms, 1000ms}) {
        build(timing);
        station_->open_gate();
    }

    // Gives the live state the worker also uses, so `connection` is read under connection_mutex
    // and `pending_orders` under order_mutex. The cast throws std::bad_cast if the built station
    // is of another type.
    EcosState& state() const { return dynamic_cast<const EcosStation&>(*station_).ecos_state(); }
    ConnectionStatus status() const { return station_->station_statuses().at("ecos"); }
    // No value means that no list is in, which differs from a list without locomotives. The tests
    // poll this to learn when orders can be written and when a connection's data is gone.
    bool list_known() const { return station_->known_locomotive_addresses().has_value(); }
    std::size_t queued() const {
        std::lock_guard lock(state().order_mutex);
        return state().pending_orders.size();
    }

    // The lines the peer read on connection `n` after its opening four.
    Lines after_opening(std::size_t n = 0) const {
        // This is a snapshot of what the peer has read so far, so a test first waits for the last
        // line it expects and compares afterwards. Keep-alives are taken out because their number
        // depends on timing.
        Lines lines = peer_->lines_of(n);
        if (lines.size() < kOpening.size() || !std::equal(kOpening.begin(), kOpening.end(), lines.begin())) {
            // A marker instead of an empty list, so that a connection with a wrong or incomplete
            // opening can't pass for one that sent nothing more.
            return {"<no opening>"};
        }
        return without(Lines(lines.begin() + kOpening.size(), lines.end()), "get(1, status)");
    }

    // Waits for `n` more sensor events.
    std::vector<SensorEvent> events(std::size_t n) {
        // Each poll drains the channel before it counts, so the result can hold more than `n`
        // events, and fewer if the time runs out. Callers compare the size or the whole vector,
        // which catches both.
        std::vector<SensorEvent> got;
        (void)eventually([&] {
            while (auto e = receiver_->try_receive()) got.push_back(*e);
            return got.size() >= n;
        });
        return got;
    }

    EcosLog log_;
    std::unique_ptr<EcosPeer> peer_;
    // Empty until build() has made the channel.
    std::optional<SensorEventReceiver> receiver_;
    std::unique_ptr<DriverStation> station_;  // last: stopped before the peer goes
};

// Of the six rows three survive. 70000 doesn't fit a 16-bit address, 1003 has no address, and of
// the two rows for address 3 the later one, 1001, wins. 0x10 is read as 16, and a protocol without
// a value becomes an empty string.
TEST_F(EcosWorkerTest, OpensWithFourRequestsKeepsAliveAndReplaysTheQueueOnceTheListIsIn) {
    peer_->set_locomotive_rows(Lines{"1000 addr[3] protocol[DCC28]", "1001 addr[3] protocol[MM14]",
                                     "1002 addr[70000]", "1003 name[x]", "1004 addr[0x10]", "1005 addr[5] protocol"});
    build();
    // Queued before the worker runs.
    station_->drive_locomotive(3, 0x16, DriveDirection::Forward, 28);
    station_->set_power(PowerOrder::On);
    station_->set_function(16, 2, FunctionValue::Toggle);
    // Three orders, though they turn into six lines: the drive order needs control, direction and
    // speed, the power order one line, the function order control and the function.
    EXPECT_EQ(queued(), 3u);
    station_->open_gate();

    ASSERT_TRUE(log_.await("Info log.ecos.loco_list count=3"));
    ASSERT_TRUE(eventually([&] { return after_opening().size() >= 6; }));
    // The queue is replayed in the order it was filled. Control is asked for before the first
    // command to a locomotive, and toggling a function whose state isn't known yet switches it on.
    EXPECT_EQ(after_opening(), (Lines{"request(1001, control, force)", "set(1001, dir[0])", "set(1001, speedstep[5])",
                                      "set(1, go)", "request(1004, control, force)", "set(1004, func[2, 1])"}));
    EXPECT_EQ(queued(), 0u);
    {
        std::lock_guard lock(state().connection_mutex);
        EXPECT_EQ(state().connection.locomotives,
                  (std::map<std::uint16_t, EcosLocomotive>{{3, {"MM14", 1001}}, {5, {"", 1005}}, {16, {"", 1004}}}));
    }
    // The keep-alive, once a period.
    ASSERT_TRUE(peer_->await_line("get(1, status)", 4));
    EXPECT_EQ(status(), ConnectionStatus::Online);
    const std::string endpoint = "host=127.0.0.1 port=" + std::to_string(peer_->port());
    EXPECT_EQ(log_.count("Debug log.ecos.connected " + endpoint), 1u);
    EXPECT_EQ(log_.count("Info log.ecos.online " + endpoint), 1u);
    EXPECT_EQ(log_.count("Info log.ecos.s88_modules count=0"), 1u);
    // The four status requests awaited above include the one of the opening. With a single
    // connection, the other three must be keep-alives and not the openings of new connections.
    EXPECT_EQ(peer_->connections(), 1u);

    // Now orders are written at once.
    station_->set_turnout(7, 0, TurnoutOrder::Activate);
    // The address and the output are written into one word: address 7 with output 0 becomes DCC7r.
    EXPECT_TRUE(peer_->await_line("set(11, switch[DCC7r])"));
}

// The new list replaces the old one as a whole, so an address can appear and vanish again while
// the connection stays. The second event has no rows at all, which shows that the event's object
// number is enough to trigger the query.
TEST_F(EcosWorkerTest, AnEventOfTheLocomotiveManagerAsksForTheListAgain) {
    start();
    ASSERT_TRUE(eventually([&] { return list_known(); }));
    station_->drive_locomotive(7, 5, DriveDirection::Forward, 128);
    // Checked without waiting, so the warning has to be logged before drive_locomotive() returns.
    EXPECT_EQ(log_.count("Warning log.ecos.loco_missing address=7"), 1u);

    // The rows must be in place before the event is sent, because the worker may ask for the list
    // as soon as it reads the event.
    peer_->set_locomotive_rows(Lines{"1000 addr[3] protocol[DCC28]", "1007 addr[7] protocol[DCC128]"});
    ASSERT_TRUE(peer_->send("<EVENT 10>\n10 msg[LIST_CHANGED]\n<END 0 (OK)>\n"));
    ASSERT_TRUE(peer_->await_line("queryObjects(10, addr, protocol)", 2));
    // Seeing the query only proves that it was sent. Address 7 can be driven once the answer has
    // been taken in, which this entry marks.
    ASSERT_TRUE(log_.await("Info log.ecos.loco_list count=2"));
    EXPECT_EQ(station_->known_locomotive_addresses(), (std::set<std::uint16_t>{3, 7}));
    station_->drive_locomotive(7, 5, DriveDirection::Forward, 128);
    // In 128 steps, the speed 5 of the order is written as step 4.
    ASSERT_TRUE(peer_->await_line("set(1007, speedstep[4])"));
    // The event itself was not looked at for S88 states or anything else.
    EXPECT_EQ(after_opening(), (Lines{"queryObjects(10, addr, protocol)", "request(1007, control, force)",
                                      "set(1007, dir[0])", "set(1007, speedstep[4])"}));

    // Gone from a later list: warned again.
    peer_->set_locomotive_rows(Lines{"1000 addr[3] protocol[DCC28]"});
    ASSERT_TRUE(peer_->send("<EVENT 10>\n<END 0 (OK)>\n"));
    // Waits for the second such entry, since the opening list had one locomotive too.
    ASSERT_TRUE(log_.await("Info log.ecos.loco_list count=1", 2));
    station_->drive_locomotive(7, 5, DriveDirection::Forward, 128);
    // The count covers the whole test: one warning from before address 7 was listed and one from
    // after it vanished.
    EXPECT_EQ(log_.count("Warning log.ecos.loco_missing address=7"), 2u);
}

// Object 100 is module 1, 101 is module 2 and so on. 99 lies below that range, and 355 would be
// module 256, which doesn't fit the 8-bit module number, so four of the six rows count.
TEST_F(EcosWorkerTest, WatchesS88ModulesAndReportsFirstEveryPortThenChanges) {
    peer_->set_s88_rows({"100 ports[16]", "101 ports[40]", "102", "103 ports[0]", "99 ports[8]", "355 ports[8]"});
    peer_->set_responder([&](const std::string& line) -> std::string {
        // 0x0005 has bits 0 and 2 set, which are ports 1 and 3.
        if (line == "get(100, state)") return reply(line, {"100 state[0x0005]"});
        if (line == "get(103, state)") return reply(line, {"103 state[0xFFFF]"});
        // Comes after the two exact matches, or it would answer for modules 1 and 4 as well. The
        // three characters from position 4 are the object number: "get(101, state)" gives "101".
        if (line.starts_with("get(10")) return reply(line, {line.substr(4, 3) + " state[0]"});
        return peer_->station_answer(line);
    });
    start();
    ASSERT_TRUE(log_.await("Info log.ecos.s88_modules count=4"));
    ASSERT_TRUE(peer_->await_line("get(103, state)"));
    EXPECT_EQ(after_opening(),
              (Lines{"request(100, view)", "get(100, state)", "request(101, view)", "get(101, state)",
                     "request(102, view)", "get(102, state)", "request(103, view)", "get(103, state)"}));

    // Module 1: 16 ports, 1 and 3 occupied; module 2: 32 ports (40 capped);
    // module 3: the default 16; module 4: no ports at all.
    const auto first = events(16 + 32 + 16);
    // Must be fatal, as the checks below index into the vector. Module 1 fills 0 to 15, module 2
    // fills 16 to 47 and module 3 fills 48 to 63.
    ASSERT_EQ(first.size(), 64u);
    for (std::size_t i = 0; i < 16; ++i) {
        // Inputs count from 1 while the index and the state bits count from 0.
        const std::uint8_t input = static_cast<std::uint8_t>(i + 1);
        EXPECT_EQ(first[i], (SensorEvent{input == 1 || input == 3, SensorEventSource::Hardware, 2, 1, input}));
    }
    EXPECT_EQ(first[16], (SensorEvent{false, SensorEventSource::Hardware, 2, 2, 1}));
    EXPECT_EQ(first[47], (SensorEvent{false, SensorEventSource::Hardware, 2, 2, 32}));
    EXPECT_EQ(first[63], (SensorEvent{false, SensorEventSource::Hardware, 2, 3, 16}));
    EXPECT_EQ(log_.count("Debug log.ecos.sensor module=1 port=3 state=true"), 1u);

    // Later states: only the ports that changed, from events and replies
    // alike; objects outside the modules are ignored.
    ASSERT_TRUE(peer_->send("<EVENT 100>\n100 state[0x0004]\n355 state[0x1]\n99 state[0x1]\n<END 0 (OK)>\n"
                            "<REPLY get(101, state)>\n101 state[0x80000000]\n<END 0 (OK)>\n"));
    // Module 1 goes from 0x5 to 0x4, so port 1 clears and port 3, still set, isn't reported again.
    // In module 2 bit 31 is set, which is port 32, the highest a 32-bit state can hold.
    EXPECT_EQ(events(2), (std::vector<SensorEvent>{{false, SensorEventSource::Hardware, 2, 1, 1},
                                                  {true, SensorEventSource::Hardware, 2, 2, 32}}));
    {
        std::lock_guard lock(state().connection_mutex);
        // Module 4 keeps its state of 0xFFFF although it has no ports: the port count limits what
        // is reported, not what is stored.
        EXPECT_EQ(state().connection.s88_states,
                  (std::map<std::uint8_t, std::uint32_t>{{1, 4}, {2, 0x80000000}, {3, 0}, {4, 0xFFFF}}));
        EXPECT_EQ(state().connection.s88_ports,
                  (std::map<std::uint8_t, std::uint8_t>{{1, 16}, {2, 32}, {3, 16}, {4, 0}}));
    }
    // Nothing is left over, so the rows for objects 99 and 355 produced no event.
    EXPECT_FALSE(receiver_->try_receive());
}

// State 3 would report ports 1 and 2 as active if there were a sender.
TEST_F(EcosWorkerTest, WithoutASenderStatesAreStoredButNothingIsReported) {
    peer_->set_s88_rows({"100"});
    peer_->set_responder([&](const std::string& line) -> std::string {
        if (line == "get(100, state)") return reply(line, {"100 state[3]"});
        return peer_->station_answer(line);
    });
    build({100ms, 1000ms}, false);
    station_->open_gate();
    // Waits for the stored state before looking at the log. A check made too early would find no
    // sensor entries simply because the state had not arrived.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(state().connection_mutex);
        return state().connection.s88_states == std::map<std::uint8_t, std::uint32_t>{{1, 3}};
    }));
    for (const std::string& e : log_.entries()) EXPECT_FALSE(e.starts_with("Debug log.ecos.sensor")) << e;
}

// The three codes take away different things. 15 on the control request costs control but keeps
// the known direction, 12 costs nothing, and 25 costs both. The lines written after each refusal
// show which it was.
TEST_F(EcosWorkerTest, RefusedCommandsAreLoggedAndControlIsAskedForAgain) {
    peer_->set_locomotive_rows(Lines{"1000 addr[3] protocol[DCC128]"});
    std::atomic<int> control_requests{0};
    peer_->set_responder([&](const std::string& line) -> std::string {
        // The counter moves only for this command, because && stops at a mismatch. Its old value
        // is 0 just once, so the first request is refused and later ones reach the normal answer.
        if (line == "request(1000, control, force)" && control_requests++ == 0) return reply(line, {}, "15 (unknown)");
        if (line == "set(1000, speedstep[6])") return reply(line, {}, "12 (no control)");
        if (line == "set(1000, speedstep[8])") return reply(line, {}, "25 (no control)");
        return peer_->station_answer(line);
    });
    start();
    ASSERT_TRUE(eventually([&] { return list_known(); }));

    // The step written is one below the speed given here, so drive(7) meets the refusal of step 6
    // and drive(9) that of step 8.
    const auto drive = [&](std::uint8_t speed) { station_->drive_locomotive(3, speed, DriveDirection::Forward, 128); };
    // The worker logs a refusal before it lets go of control: the next order
    // must come once control is gone, or it would find it still held.
    const auto control_released = [&] {
        return eventually([&] {
            std::lock_guard lock(state().connection_mutex);
            return !state().connection.controlled.contains(1000);
        });
    };
    drive(5);
    ASSERT_TRUE(log_.await(
        "Warning log.ecos.command_failed code=15 command=request(1000, control, force) text=unknown"));
    ASSERT_TRUE(control_released());
    drive(6);
    ASSERT_TRUE(peer_->await_line("set(1000, speedstep[5])"));
    // Direction and speed follow the first control request without waiting for its answer, so they
    // go out although it is refused. The second order repeats the request but not the direction.
    EXPECT_EQ(after_opening(), (Lines{"request(1000, control, force)", "set(1000, dir[0])", "set(1000, speedstep[4])",
                                      "request(1000, control, force)", "set(1000, speedstep[5])"}));

    // Another code leaves control as it was; 25 takes it away with the
    // direction, so both are written again.
    drive(7);
    ASSERT_TRUE(log_.await("Warning log.ecos.command_failed code=12 command=set(1000, speedstep[6]) text=no control"));
    // Control was kept after code 12, so step 7 goes out without a new request.
    drive(8);
    drive(9);
    ASSERT_TRUE(log_.await("Warning log.ecos.command_failed code=25 command=set(1000, speedstep[8]) text=no control"));
    ASSERT_TRUE(control_released());
    drive(10);
    ASSERT_TRUE(peer_->await_line("set(1000, speedstep[9])"));
    EXPECT_EQ(after_opening(),
              (Lines{"request(1000, control, force)", "set(1000, dir[0])", "set(1000, speedstep[4])",
                     "request(1000, control, force)", "set(1000, speedstep[5])", "set(1000, speedstep[6])",
                     "set(1000, speedstep[7])", "set(1000, speedstep[8])", "request(1000, control, force)",
                     "set(1000, dir[0])", "set(1000, speedstep[9])"}));

    // An event that ends badly names its object.
    ASSERT_TRUE(peer_->send("<EVENT 1001>\n<END 7 (broken)>\n"));
    // An event answers no command, so the log puts "event" and the object number in the command's
    // place.
    ASSERT_TRUE(log_.await("Warning log.ecos.command_failed code=7 command=event 1001 text=broken"));
    EXPECT_EQ(peer_->connections(), 1u);
}

// Covers two separate reasons to drop a connection: the list doesn't come within the timeout
// although other requests are answered, and the station stops answering altogether. Only the
// second makes it offline.
TEST_F(EcosWorkerTest, DropsAConnectionThatFallsSilentOrNeverDeliversItsList) {
    // The list is refused: the reply is logged with its header and the
    // connection dropped once the timeout has passed since it was made,
    // though the station keeps answering and stays online.
    peer_->set_responder([&](const std::string& line) -> std::string {
        if (line == "queryObjects(10, addr, protocol)") return reply(line, {}, "99 (not now)");
        return peer_->station_answer(line);
    });
    build();
    // Given before the gate opens and then held back, because orders are written once the list is
    // in.
    station_->set_power(PowerOrder::On);
    station_->open_gate();
    ASSERT_TRUE(log_.await(
        "Warning log.ecos.command_failed code=99 command=queryObjects(10, addr, protocol) text=not now"));
    ASSERT_TRUE(peer_->await_connections(2));
    ASSERT_TRUE(eventually([&] { return peer_->lines_of(1).size() >= kOpening.size(); }));
    const Lines second = peer_->lines_of(1);
    EXPECT_EQ(Lines(second.begin(), second.begin() + 4), kOpening);
    EXPECT_EQ(status(), ConnectionStatus::Online);
    // The order has survived the loss of the first connection and still waits for a list.
    EXPECT_EQ(queued(), 1u);

    // The list comes: the queue empties. Then silence drops the connection.
    peer_->set_responder(nullptr);
    ASSERT_TRUE(eventually([&] { return list_known(); }));
    ASSERT_TRUE(peer_->await_line("set(1, go)"));
    // Read only now, since the number of connections made while the list was refused depends on
    // timing.
    const std::size_t before = peer_->connections();
    peer_->set_answering(false);
    ASSERT_TRUE(eventually([&] { return !list_known(); }));
    // The peer stays silent until the list is gone. Answering earlier could end the silence before
    // the timeout and leave the connection standing.
    peer_->set_answering(true);
    ASSERT_TRUE(peer_->await_connections(before + 1));
    ASSERT_TRUE(eventually([&] { return list_known(); }));
    // One entry for the whole test: the drops for the missing list logged no offline warning,
    // since the station was answering.
    EXPECT_EQ(log_.count("Warning log.ecos.offline host=127.0.0.1 port=" + std::to_string(peer_->port())), 1u);
}

// Control, function states and S88 states belong to a connection and end with it. The test sets up
// one of each, has the peer close, and looks for all three being built up anew.
TEST_F(EcosWorkerTest, AfterTheStationClosesTheConnectionEverythingIsAskedForAgain) {
    peer_->set_s88_rows({"100 ports[2]"});
    peer_->set_responder([&](const std::string& line) -> std::string {
        if (line == "get(100, state)") return reply(line, {"100 state[0x2]"});
        return peer_->station_answer(line);
    });
    start();
    ASSERT_TRUE(eventually([&] { return list_known(); }));
    station_->set_function(3, 4, FunctionValue::On);
    ASSERT_TRUE(peer_->await_line("set(1000, func[4, 1])"));
    // Takes the first report of both ports out of the channel, so that the events read further
    // down can only come from the second connection.
    EXPECT_EQ(events(2).size(), 2u);

    peer_->close_connection();
    ASSERT_TRUE(peer_->await_connections(2));
    ASSERT_TRUE(peer_->await_line("get(100, state)", 2));
    ASSERT_TRUE(eventually([&] { return list_known(); }));
    // A remembered "on" would make this toggle write 0. It writes 1 again, so the function's state
    // was forgotten with the old connection.
    station_->set_function(3, 4, FunctionValue::Toggle);
    ASSERT_TRUE(peer_->await_line("set(1000, func[4, 1])", 2));
    EXPECT_EQ(after_opening(1), (Lines{"request(100, view)", "get(100, state)", "request(1000, control, force)",
                                       "set(1000, func[4, 1])"}));
    // The first state of the new connection reports every port again.
    EXPECT_EQ(events(2), (std::vector<SensorEvent>{{false, SensorEventSource::Hardware, 2, 1, 1},
                                                  {true, SensorEventSource::Hardware, 2, 1, 2}}));
}

// Going offline empties the queue once. Orders given after that are accepted and logged as usual,
// and wait for a connection.
TEST_F(EcosWorkerTest, AStationThatNeverAnswersGoesOfflineOnceAndDropsTheQueue) {
    build({100ms, 500ms}, true, closed_port());
    station_->set_power(PowerOrder::On);
    station_->drive_locomotive(3, 5, DriveDirection::Forward, 128);
    // The gate is still closed, so this is the status before the first attempt to connect.
    EXPECT_EQ(status(), ConnectionStatus::Connecting);
    station_->open_gate();
    const std::string endpoint = "host=127.0.0.1 port=" + std::to_string(state().port);
    ASSERT_TRUE(log_.await("Warning log.ecos.orders_dropped count=2"));
    EXPECT_EQ(status(), ConnectionStatus::Offline);
    EXPECT_EQ(queued(), 0u);
    // Still trying, still offline, logged once.
    station_->set_power(PowerOrder::Off);
    // Lets about three periods of 100 ms pass, so that failed retries have had time to log
    // something if they were going to.
    const auto tried_until = std::chrono::steady_clock::now() + 300ms;
    (void)eventually([&] { return std::chrono::steady_clock::now() > tried_until; });
    // Compares the complete log in order, so a second offline or dropped entry would fail here.
    // The drive order gives no loco_missing warning, as there is no list to miss the address in.
    EXPECT_EQ(log_.entries(), (Lines{"Info log.ecos.track_power state=GO",
                                     "Info log.ecos.loco_drive address=3 direction=FWD speed=5",
                                     "Warning log.ecos.offline " + endpoint,
                                     "Warning log.ecos.orders_dropped count=2", "Info log.ecos.track_power state=STOP"}));
    EXPECT_EQ(queued(), 1u);
}

TEST_F(EcosWorkerTest, GarbageAnEndlessLineAndAnEndlessMessageBreakNothing) {
    start({100ms, 3000ms});
    ASSERT_TRUE(eventually([&] { return list_known(); }));

    // Garbage: logged and ignored, the connection stays.
    static const char kGarbage[] = "\xFF\xFE\x00\x01garbage<<>>\n]]]\n<END x>\n\r\n";
    // The length is given because the text contains a zero byte, at which a plain conversion would
    // stop. The 1 taken off is the terminator.
    ASSERT_TRUE(peer_->send(std::string(kGarbage, sizeof kGarbage - 1)));
    ASSERT_TRUE(log_.await("Debug log.ecos.ignored what=end outside a message: '<END x>'"));
    // Needs no waiting: this line came before the one just awaited, so its entry is already there.
    EXPECT_EQ(log_.count("Debug log.ecos.ignored what=line outside a message: ']]]'"), 1u);
    // A line that never ends: dropped once, up to its line feed.
    ASSERT_TRUE(peer_->send(std::string(100000, 'x')));
    ASSERT_TRUE(log_.await("Debug log.ecos.ignored what=line longer than 65536 bytes"));
    // "yyy" and its line feed still belong to the overlong line and vanish with it. The event
    // after them is read normally, and its error code makes it visible in the log.
    ASSERT_TRUE(peer_->send("yyy\n<EVENT 1>\n<END 3 (after the long line)>\n"));
    ASSERT_TRUE(log_.await("Warning log.ecos.command_failed code=3 command=event 1 text=after the long line"));
    EXPECT_EQ(peer_->connections(), 1u);
    EXPECT_TRUE(list_known());
    EXPECT_EQ(log_.count("Debug log.ecos.ignored what=line longer than 65536 bytes"), 1u);

    // A message that never ends: the connection is dropped and made again.
    peer_->set_answering(false);
    std::string rows = "<EVENT 100>\n";
    // The <= gives one row more than the limit. The send's result is ignored, because the worker
    // may drop the connection while rows are still being written.
    for (std::size_t i = 0; i <= kMaxEcosMessageRows; ++i) rows += "100 a\n";
    (void)peer_->send(rows);
    ASSERT_TRUE(log_.await("Debug log.ecos.ignored what=message longer than 65536 rows"));
    peer_->set_answering(true);
    ASSERT_TRUE(peer_->await_connections(2));
    ASSERT_TRUE(eventually([&] { return list_known(); }));
}

// Long garbage lines at full speed: each is logged with a short quote, and
// the log keeps a bounded amount of them.
TEST_F(EcosWorkerTest, LongGarbageLinesAreLoggedCut) {
    start({100ms, 3000ms});
    ASSERT_TRUE(eventually([&] { return list_known(); }));
    // Leaves the entries of the connection setup out of the counts below. The ring sum further
    // down still covers the whole history.
    log_.restart();
    // 1000 bytes short of the limit, so the line is taken as a whole and quoted, not discarded as
    // overlong.
    const std::string line = std::string(kMaxEcosLineBytes - 1000, '\xFF') + "\n";
    std::string burst;
    for (int i = 0; i < 16; ++i) burst += line;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(peer_->send(burst));
    // Sent last and awaited, so by then the garbage before it has been processed.
    ASSERT_TRUE(peer_->send("<EVENT 1>\n<END 3 (after the garbage)>\n"));

    ASSERT_TRUE(log_.await("Warning log.ecos.command_failed code=3 command=event 1 text=after the garbage"));
    // Bytes that are not UTF-8 are read as U+FFFD, three bytes each; the cut
    // falls at a character's start.
    std::string start;
    // The integer division keeps whole characters only: a quote limit of 200 bytes would give 66
    // of them, 198 bytes.
    for (std::size_t i = 0; i < kEcosQuotedBytes / 3; ++i) start += "\uFFFD";
    // The size in brackets is that of the converted line without its line feed, hence three bytes
    // for each byte sent.
    const std::string quoted = "line outside a message: '" + start + "\u2026' (" +
                               std::to_string((line.size() - 1) * 3) + " bytes)";
    // Six bursts of 16 lines.
    EXPECT_EQ(log_.count("Debug log.ecos.ignored what=" + quoted), 96u);
    std::size_t ring = 0;
    for (const LogEntry& e : log_.log()->history()) ring += log_entry_bytes(e);
    // The raw lines come to about 6 MB and their converted text to three times that, so staying
    // under 1 MiB is possible only with cut quotes.
    EXPECT_LT(ring, 1024u * 1024) << "the log holds the lines";
    EXPECT_EQ(peer_->connections(), 1u);
}

// A station that reports S88 changes faster than they are taken: once it is
// quiet, what waits is the last state of each port, not the backlog.
TEST_F(EcosWorkerTest, AFloodOfS88ChangesLeavesOnlyTheLastStates) {
    peer_->set_s88_rows({"100 ports[16]"});
    peer_->set_responder([&](const std::string& line) -> std::string {
        if (line == "get(100, state)") return reply(line, {"100 state[0]"});
        return peer_->station_answer(line);
    });
    start();
    // Empties the channel of the first report of all 16 ports, which would otherwise be counted
    // with the flood.
    ASSERT_EQ(events(16).size(), 16u);
    std::string flood;
    for (int n = 0; n < 4000; ++n) {
        // Even rounds switch all 16 ports on and odd ones switch them off, so the flood holds
        // 64000 port changes and ends at 0.
        flood += fmt::format("<EVENT 100>\n100 state[0x{:X}]\n<END 0 (OK)>\n", n % 2 ? 0 : 0xFFFF);
    }
    flood += "<EVENT 100>\n100 state[0x1]\n<END 0 (OK)>\n";
    ASSERT_TRUE(peer_->send(flood));
    // Only the last event leaves port 1 alone active.
    ASSERT_TRUE(eventually([&] {
        // The flood itself contains just 0 and 0xFFFF, so a stored 1 proves that the last event
        // has been processed.
        std::lock_guard lock(state().connection_mutex);
        return state().connection.s88_states == std::map<std::uint8_t, std::uint32_t>{{1, 1}};
    }));
    // At most one waiting event for each port, however many changes there were.
    EXPECT_LE(receiver_->waiting(), 16u);
    // Later events overwrite earlier ones of the same port, so the map ends with the newest state
    // that was reported.
    std::map<std::uint8_t, bool> last;
    while (auto e = receiver_->try_receive()) last[e->input] = e->state;
    EXPECT_LE(last.size(), 16u);
    EXPECT_EQ(last[1], true);
    for (const auto& [port, active] : last) EXPECT_EQ(active, port == 1) << int(port);
}

TEST_F(EcosWorkerTest, StoppingReleasesControlAndEndsTheWorkerPromptly) {
    start();
    ASSERT_TRUE(eventually([&] { return list_known(); }));
    // Makes the worker take control of object 1000, without which there would be nothing to
    // release.
    station_->set_function(3, 0, FunctionValue::On);
    ASSERT_TRUE(peer_->await_line("set(1000, func[0, 1])"));
    const auto begin = std::chrono::steady_clock::now();
    // Destroying the station stops the worker, so the time measured includes its farewell to the
    // peer.
    station_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2000ms);
    ASSERT_TRUE(peer_->await_line("release(1000, control)"));
    // Nothing may follow the release, not even a keep-alive.
    EXPECT_EQ(peer_->lines().back(), "release(1000, control)");
}

}  // namespace
}  // namespace ferrovanta::ecos::ecos_worker_test
