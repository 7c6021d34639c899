// The ECoS station's orders, with its worker held at the gate and a
// connection whose far end the test reads: what each order writes, queues
// and logs.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include "stations/ecos/ecos_protocol.h"
#include "stations/ecos/ecos_station.h"
#include "ecos_test_support.h"

namespace ferrovanta::ecos::ecos_station_test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using testing::EcosLog;

// A listening socket on 127.0.0.1 and the far end of one accepted connection.
class FarEnd {
public:
    FarEnd() {
        // The listener, not the accepted socket, gets the small receive buffer below: accepted TCP
        // sockets inherit it, and it has to be in place before `listen`.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Small, so that a far end that stops reading stalls the station soon.
        const int small = 4096;
        (void)::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // Zeroed, so the port is 0 and the kernel picks a free one; `getsockname` reads it back
        // after the bind. Parallel test runs therefore cannot collide on a port.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len), 0);
        port_ = ntohs(a.sin_port);
    }
    ~FarEnd() {
        // Still -1 when no connection was ever accepted.
        if (fd_ >= 0) ::close(fd_);
        ::close(listener_);
    }

    std::uint16_t port() const { return port_; }

    // Connects through the driver's own transport and accepts.
    TcpStream connect() {
        // Connecting before accepting works on one thread because the kernel completes the
        // handshake into the listen backlog; `accept4` then picks up the waiting connection.
        auto stream = connect_tcp("127.0.0.1", port_, 5000ms, 100ms, {});
        EXPECT_TRUE(stream) << (stream ? "" : stream.error());
        // A second call replaces the earlier connection. Its unread bytes go too, or they would be
        // glued to the front of the new connection's first line.
        if (fd_ >= 0) ::close(fd_);
        partial_.clear();
        fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_GE(fd_, 0);
        return stream ? std::move(*stream) : TcpStream();
    }

    // The lines read up to `until` (excluded), waiting up to 20 s for it;
    // "<end of stream>" when the connection closed first.
    Lines read_until(const std::string& until) {
        Lines lines;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Lines already buffered are handed out before the socket is polled. Whatever follows
            // `until` stays in `partial_` for the next call: from "a\nmark\nb" the caller gets
            // "a", and "b" waits for its newline.
            for (std::size_t lf; (lf = partial_.find('\n')) != std::string::npos;) {
                std::string line = partial_.substr(0, lf);
                partial_.erase(0, lf + 1);
                if (line == until) return lines;
                lines.push_back(std::move(line));
            }
            pollfd p{fd_, POLLIN, 0};
            // The short poll lets the loop check the deadline again; a timeout and an interrupted
            // poll are treated alike.
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // A receive error counts as the end of the stream as well. An unfinished last line is
            // not reported.
            if (n <= 0) {
                lines.push_back("<end of stream>");
                return lines;
            }
            partial_.append(buffer, static_cast<std::size_t>(n));
        }
        // A marker instead of a bare return, so that a comparison with the expected lines fails
        // and shows why.
        lines.push_back("<timed out>");
        return lines;
    }

private:
    int listener_ = -1;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    // Bytes received but not yet returned as complete lines.
    std::string partial_;
};

// A station whose worker never passes its gate: the test plays the worker's
// part, giving the connection its socket and its locomotive list.
class EcosStationTest : public ::testing::Test {
protected:
    EcosStationTest() {
        // The station logs into `log_` and connects to the port of `far_`; both members are
        // already constructed when this body runs.
        StationContext context{system_clock(), system_thread_launcher(), std::nullopt, DriverTiming{}, log_.log()};
        auto built = build_ecos_station({"ecos", ::ferrovanta::EcosStation{"127.0.0.1", far_.port()}}, context);
        EXPECT_TRUE(built && *built);
        station_ = std::move(*built);
    }

    // The reference cast throws `std::bad_cast` if the builder returned another station type, so a
    // wrong type cannot pass unnoticed.
    const EcosStation& ecos() const { return dynamic_cast<const EcosStation&>(*station_); }
    EcosState& state() const { return ecos().ecos_state(); }

    void connect() {
        // Connecting happens outside the lock, which is then held just for the handover. Only the
        // socket is replaced: a locomotive list or remembered state from before stays until it is
        // reset.
        TcpStream stream = far_.connect();
        std::lock_guard lock(state().connection_mutex);
        state().connection.socket = std::move(stream);
    }
    // Stores the list the way the worker does, without replaying the queue.
    void know(std::map<std::uint16_t, EcosLocomotive> list) {
        // An empty map is still a list: the station then reports an empty set of known addresses,
        // where without a list it reports `nullopt`.
        std::lock_guard lock(state().connection_mutex);
        state().connection.locomotives = std::move(list);
    }
    // What the station wrote since the last call.
    Lines written() {
        {
            // The marker goes out on the station's own socket, so TCP order puts every earlier
            // order in front of it. The lock is released before the read, which may wait up to 20
            // seconds.
            std::lock_guard lock(state().connection_mutex);
            ecos_send_line(state().connection, "mark");
        }
        return far_.read_until("mark");
    }
    std::vector<EcosOrder> queued() {
        // Returns a copy, so the caller can compare it without holding the lock.
        std::lock_guard lock(state().order_mutex);
        return {state().pending_orders.begin(), state().pending_orders.end()};
    }

    EcosLog log_;
    FarEnd far_;
    // Declared last and so destroyed first: the station goes down while its log and the far end
    // still exist.
    std::unique_ptr<DriverStation> station_;
};

TEST_F(EcosStationTest, QueuesBeforeTheListKeepingOneDrivePerAddress) {
    // A socket but no list: an open connection alone is not enough for an order to be written.
    connect();
    const auto fwd = DriveDirection::Forward;
    station_->drive_locomotive(3, 5, fwd, 128);
    station_->set_function(3, 0, FunctionValue::On);
    station_->drive_locomotive(4, 9, fwd, 128);
    station_->drive_locomotive(3, 6, fwd, 128);
    station_->set_power(PowerOrder::On);
    station_->drive_locomotive(3, 7, DriveDirection::Reverse, 28);
    station_->set_turnout(5, 1, TurnoutOrder::Activate);
    station_->set_turnout(5, 1, TurnoutOrder::Deactivate);
    // A newer drive removes the older one for its address and joins the end rather than taking
    // over its place. Address 3 is ordered at 5, 6 and 7; only 7 remains, behind the power order,
    // while the function order for the same address keeps its position. The deactivation leaves no
    // entry.
    EXPECT_EQ(queued(), (std::vector<EcosOrder>{EcosFunction{3, 0, FunctionValue::On}, EcosDrive{4, 9, true, 128},
                                                EcosPower{true}, EcosDrive{3, 7, false, 28}, EcosTurnout{5, 1}}));
    EXPECT_EQ(written(), Lines{});
    EXPECT_EQ(station_->known_locomotive_addresses(), std::nullopt);
    // Every order logs first, whether it is written or queued.
    EXPECT_EQ(log_.entries(), (Lines{
                                  "Info log.ecos.loco_drive address=3 direction=FWD speed=5",
                                  "Info log.ecos.loco_function address=3 index=0 value=On",
                                  "Info log.ecos.loco_drive address=4 direction=FWD speed=9",
                                  "Info log.ecos.loco_drive address=3 direction=FWD speed=6",
                                  "Info log.ecos.track_power state=GO",
                                  "Info log.ecos.loco_drive address=3 direction=REV speed=7",
                                  "Info log.ecos.set_turnout address=5 output=2",
                              }));

    // The queue keeps the newest 256.
    for (int i = 0; i < 300; ++i) station_->set_function(static_cast<std::uint16_t>(100 + i), 1, FunctionValue::Off);
    // The 5 orders from above and 300 new ones make 305, so the oldest 49 go: those 5 and the
    // functions for addresses 100 to 143. Address 144 is now at the front, and 100 + 299 = 399 at
    // the back.
    const auto q = queued();
    ASSERT_EQ(q.size(), kMaxPendingOrders);
    EXPECT_EQ(q.front(), (EcosOrder{EcosFunction{144, 1, FunctionValue::Off}}));
    EXPECT_EQ(q.back(), (EcosOrder{EcosFunction{399, 1, FunctionValue::Off}}));
}

TEST_F(EcosStationTest, DrivesWithControlDirectionAndSpeed) {
    connect();
    know({{3, {"DCC28", 1001}}});
    EXPECT_EQ(station_->known_locomotive_addresses(), (std::set<std::uint16_t>{3}));
    const auto fwd = DriveDirection::Forward;
    const auto rev = DriveDirection::Reverse;

    // Decoder step 10 of 28, encoded 0x16.
    station_->drive_locomotive(3, 0x16, fwd, 28);
    // The first order for a locomotive requests control and sets the direction before the speed.
    // Each `written()` consumes what it returns, so the next check sees new lines only.
    EXPECT_EQ(written(), (Lines{"request(1001, control, force)", "set(1001, dir[0])", "set(1001, speedstep[10])"}));
    station_->drive_locomotive(3, 0x16, fwd, 28);
    // Control and direction are remembered and not repeated, but the speed is written again even
    // when it is unchanged.
    EXPECT_EQ(written(), (Lines{"set(1001, speedstep[10])"}));
    station_->drive_locomotive(3, 0x16, rev, 28);
    EXPECT_EQ(written(), (Lines{"set(1001, dir[1])", "set(1001, speedstep[10])"}));

    // Encoded 1 is the emergency stop in every step mode; 0 stands still.
    for (std::uint16_t steps : {14, 28, 128}) {
        // The direction is still reverse from the order above, so no `dir` line appears. The
        // emergency stop does not disturb that memory: the speed 0 after it needs no `dir` line
        // either.
        station_->drive_locomotive(3, 1, rev, steps);
        EXPECT_EQ(written(), (Lines{"set(1001, stop)"})) << steps;
        station_->drive_locomotive(3, 0, rev, steps);
        EXPECT_EQ(written(), (Lines{"set(1001, speedstep[0])"})) << steps;
    }
    // One mismatch warning for the address, whatever step counts follow.
    EXPECT_EQ(log_.count("Warning log.ecos.speed_steps_mismatch address=3 protocol=DCC28 steps=14"), 1u);
    // The 14-step orders came first and used up the address's one warning, so the 128-step
    // mismatch stays silent.
    EXPECT_EQ(log_.count("Warning log.ecos.speed_steps_mismatch address=3 protocol=DCC28 steps=128"), 0u);

    // Power and its log texts.
    station_->set_power(PowerOrder::On);
    station_->set_power(PowerOrder::Off);
    // Power orders go to object 1 and need no control request.
    EXPECT_EQ(written(), (Lines{"set(1, go)", "set(1, stop)"}));
}

TEST_F(EcosStationTest, ConvertsSpeedStepsToTheProtocolAndWarnsOncePerAddress) {
    // `speed` and `steps` are the order as encoded for the decoder; `station` is the step count of
    // the locomotive's protocol, or `nullopt` if unknown. `expected` holds the emergency stop
    // flag, then the station's step.
    struct Case {
        std::uint8_t speed;
        std::uint16_t steps;
        std::optional<std::uint16_t> station;
        EcosSpeed expected;
    };
    // The encoded speed first becomes a decoder step, then is scaled to the station's range,
    // rounded, and kept at 1 or more while the locomotive moves. For 2 of 128 that is step 1 of
    // 126; times 28 gives 0.22, raised to 1. Without a station step count the decoder step passes
    // through unscaled.
    const Case cases[] = {
        {0x16, 28, 28, {false, 10}},    // 28: (6 * 2 + 1) - 3
        {0x02, 28, 28, {false, 1}},
        {0x1F, 28, 28, {false, 28}},
        {0x0F, 14, 14, {false, 14}},
        {0x12, 14, 14, {false, 1}},     // 14 steps read the low nibble only
        {127, 128, 126, {false, 126}},
        {255, 128, 126, {false, 126}},  // never past the top step
        {0x16, 28, 14, {false, 5}},     // MM14 at step 10 of 28
        {2, 128, 28, {false, 1}},       // DCC28 at step 1 of 126: never 0
        {127, 128, 27, {false, 27}},    // MM27 at the top step
        {64, 128, 31, {false, 16}},     // SX32: 63 of 126 is 15.5
        {0x16, 28, std::nullopt, {false, 10}},
        {200, 128, std::nullopt, {false, 126}},
        {0, 28, 14, {false, 0}},
        {1, 28, 14, {true, 0}},
        {0x10, 28, 28, {false, 0}},     // the intermediate bit alone is still 0
        {0x11, 28, 28, {true, 0}},
        {1, 7, std::nullopt, {true, 0}},  // any other step count reads as 128
        {9, 7, 126, {false, 8}},
    };
    for (const Case& c : cases) {
        // The cast makes the speed print as a number; a `uint8_t` would be streamed as a
        // character.
        EXPECT_EQ(ecos_convert_speed(c.speed, c.steps, c.station), c.expected)
            << int(c.speed) << " of " << c.steps;
    }
    struct Protocol {
        const char* name;
        std::optional<std::uint16_t> steps;
    };
    // Names match by exact case, so "dcc28" is as unknown as an empty name. The count is that of
    // the driving steps, which can be lower than the number in the name: 31 for SX32, 126 for
    // DCC128.
    for (const Protocol& p : {Protocol{"MM14", 14}, Protocol{"MM27", 27}, Protocol{"MM28", 28}, Protocol{"MMFKT", 14},
                              Protocol{"SX32", 31}, Protocol{"DCC14", 14}, Protocol{"DCC28", 28},
                              Protocol{"DCC128", 126}, Protocol{"dcc28", std::nullopt}, Protocol{"", std::nullopt},
                              Protocol{"MFX", std::nullopt}}) {
        EXPECT_EQ(ecos_protocol_steps(p.name), p.steps) << p.name;
    }

    connect();
    know({{3, {"MM14", 1001}}, {4, {"MM14", 1002}}, {5, {"", 1003}}});
    station_->drive_locomotive(3, 0x16, DriveDirection::Forward, 28);
    station_->drive_locomotive(3, 0x17, DriveDirection::Forward, 28);
    station_->drive_locomotive(4, 0x16, DriveDirection::Forward, 28);
    station_->drive_locomotive(5, 0x16, DriveDirection::Forward, 28);
    // 0x17 is decoder step 7 * 2 + 1 - 3 = 12 of 28, hence 6 of 14. Address 5 has no usable
    // protocol name, so its step 10 goes out unscaled.
    EXPECT_EQ(written(), (Lines{"request(1001, control, force)", "set(1001, dir[0])", "set(1001, speedstep[5])",
                                "set(1001, speedstep[6])", "request(1002, control, force)", "set(1002, dir[0])",
                                "set(1002, speedstep[5])", "request(1003, control, force)", "set(1003, dir[0])",
                                "set(1003, speedstep[10])"}));
    Lines warnings;
    for (const std::string& e : log_.entries()) {
        if (e.starts_with("Warning")) warnings.push_back(e);
    }
    // Address 3 drove twice and warns once; address 4 has a warning of its own. Address 5 has
    // none, since an unknown step count cannot mismatch.
    EXPECT_EQ(warnings, (Lines{"Warning log.ecos.speed_steps_mismatch address=3 protocol=MM14 steps=28",
                               "Warning log.ecos.speed_steps_mismatch address=4 protocol=MM14 steps=28"}));
    // For the station's whole life, not only the connection's.
    {
        std::lock_guard lock(state().connection_mutex);
        ecos_reset_connection(state().connection);
    }
    connect();
    // Without a list the order would be queued, and the count below would prove nothing about the
    // warning.
    know({{3, {"MM14", 1001}}});
    station_->drive_locomotive(3, 0x16, DriveDirection::Forward, 28);
    EXPECT_EQ(log_.count("Warning log.ecos.speed_steps_mismatch address=3 protocol=MM14 steps=28"), 1u);
}

TEST_F(EcosStationTest, SwitchesFunctionsAndTogglesFromWhatItWrote) {
    connect();
    know({{3, {"DCC28", 1001}}});
    station_->set_function(3, 0, FunctionValue::Toggle);
    station_->set_function(3, 0, FunctionValue::Toggle);
    station_->set_function(3, 5, FunctionValue::On);
    station_->set_function(3, 5, FunctionValue::Toggle);
    station_->set_function(3, 28, FunctionValue::Off);
    station_->set_function(3, 28, FunctionValue::Toggle);
    // A function that was never written counts as off, so the first toggle switches it on. After
    // that a toggle inverts the last value written, whether that came from a toggle or from an
    // explicit On or Off.
    EXPECT_EQ(written(), (Lines{"request(1001, control, force)", "set(1001, func[0, 1])", "set(1001, func[0, 0])",
                                "set(1001, func[5, 1])", "set(1001, func[5, 0])", "set(1001, func[28, 0])",
                                "set(1001, func[28, 1])"}));
    // The log keeps the order as given, not the value it resolved to.
    EXPECT_EQ(log_.count("Info log.ecos.loco_function address=3 index=0 value=Toggle"), 2u);
}

TEST_F(EcosStationTest, SwitchesTurnoutsByOutputAndIgnoresDeactivations) {
    connect();
    // An empty list is enough for accessories to be written at once, because they are not looked
    // up in it.
    know({});
    station_->set_turnout(12, 1, TurnoutOrder::Activate);
    station_->set_turnout(12, 0, TurnoutOrder::Activate);
    station_->set_turnout(12, 1, TurnoutOrder::Deactivate);
    station_->set_turnout(2048, 7, TurnoutOrder::Activate);
    // Output 0 selects `r` and output 1 selects `g`; output 7 is also taken as `g` and logged as
    // 2. The deactivation writes nothing and is not logged.
    EXPECT_EQ(written(), (Lines{"set(11, switch[DCC12g])", "set(11, switch[DCC12r])", "set(11, switch[DCC2048g])"}));
    EXPECT_EQ(log_.entries(), (Lines{"Info log.ecos.set_turnout address=12 output=2",
                                     "Info log.ecos.set_turnout address=12 output=1",
                                     "Info log.ecos.set_turnout address=2048 output=2"}));
    // No lookup, no control and no warning for accessories.
    EXPECT_EQ(station_->max_accessory_address(), 2048);
    EXPECT_TRUE(station_->track_powers().empty());
    EXPECT_TRUE(station_->interface_addresses().empty());
    EXPECT_EQ(station_->known_locomotive_addresses(), std::set<std::uint16_t>{});
}

TEST_F(EcosStationTest, WarnsOnceForEachAddressTheListLacks) {
    connect();
    know({{3, {"DCC28", 1001}}});
    station_->drive_locomotive(7, 5, DriveDirection::Forward, 128);
    station_->set_function(7, 0, FunctionValue::On);
    station_->drive_locomotive(8, 5, DriveDirection::Forward, 128);
    station_->drive_locomotive(7, 5, DriveDirection::Forward, 128);
    // Orders for an unlisted address write nothing at all, not even a control request. Drive and
    // function orders share the one warning per address.
    EXPECT_EQ(written(), Lines{});
    EXPECT_EQ(log_.count("Warning log.ecos.loco_missing address=7"), 1u);
    EXPECT_EQ(log_.count("Warning log.ecos.loco_missing address=8"), 1u);
}

TEST_F(EcosStationTest, AFailedWriteResetsTheConnectionAndLaterOrdersQueue) {
    connect();
    know({{3, {"DCC28", 1001}}});
    // Gives the connection a controlled locomotive and a function value to remember, so that the
    // emptiness checks further down have something to detect.
    station_->set_function(3, 1, FunctionValue::On);
    EXPECT_EQ(written(), (Lines{"request(1001, control, force)", "set(1001, func[1, 1])"}));
    // The connection can no longer be written to.
    {
        std::lock_guard lock(state().connection_mutex);
        // Shutting down only the sending side leaves the descriptor open: the station still sees a
        // socket, and its next send fails with a broken pipe.
        ASSERT_EQ(::shutdown(state().connection.socket.fd(), SHUT_WR), 0);
    }
    log_.restart();
    station_->drive_locomotive(3, 0x16, DriveDirection::Reverse, 28);
    // The direction line fails; the speed line finds no socket.
    EXPECT_EQ(log_.entries(true),
              (Lines{"Info log.ecos.loco_drive address=3 direction=REV speed=22",
                     "Error log.ecos.send_failed command=set(1001, dir[1]) error=Broken pipe"}));
    // The reset drops the list too, which puts later orders back on the queue.
    EXPECT_EQ(station_->known_locomotive_addresses(), std::nullopt);
    {
        std::lock_guard lock(state().connection_mutex);
        const EcosConnection& c = state().connection;
        EXPECT_FALSE(c.socket.is_open());
        EXPECT_TRUE(c.controlled.empty() && c.directions.empty() && c.functions.empty());
    }
    station_->set_power(PowerOrder::Off);
    // Only the power order is here: the drive whose write failed is not queued again.
    EXPECT_EQ(queued(), (std::vector<EcosOrder>{EcosPower{false}}));
}

TEST_F(EcosStationTest, ReleasesItsLocomotivesInAscendingOrderWhenStopped) {
    connect();
    // The ids run against the addresses, so releasing by address, or in the order control was
    // taken, would give 1002 first. Address 5 gets no order and must therefore not be released.
    know({{3, {"DCC28", 1002}}, {4, {"DCC28", 1001}}, {5, {"DCC28", 1003}}});
    station_->set_function(3, 0, FunctionValue::On);
    station_->set_function(4, 0, FunctionValue::On);
    EXPECT_EQ(written(), (Lines{"request(1002, control, force)", "set(1002, func[0, 1])",
                                "request(1001, control, force)", "set(1001, func[0, 1])"}));
    station_.reset();
    // No line "never" is ever sent, so the read runs until the station closes the connection and
    // shows everything written before that.
    EXPECT_EQ(far_.read_until("never"),
              (Lines{"release(1001, control)", "release(1002, control)", "<end of stream>"}));
}

// A far end that accepts and never reads: every order still returns within
// the send timeout (and the lock the caller waits for), then queues.
TEST_F(EcosStationTest, AStalledFarEndHoldsNoOrderLongerThanTheSendTimeout) {
    connect();
    know({{3, {"DCC128", 1001}}});
    {
        // Small buffers on both ends, so that few orders fill them.
        std::lock_guard lock(state().connection_mutex);
        const int small = 4096;
        ASSERT_EQ(::setsockopt(state().connection.socket.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    }
    // The extra two seconds leave room for scheduling delays on a busy machine.
    const auto ceiling = kSendTimeout + 2000ms;
    int orders = 0;
    std::chrono::steady_clock::duration longest{};
    bool failed = false;
    // Each order reverses the locomotive, so each writes two lines.
    for (; orders < 200000 && !failed; ++orders) {
        const auto start = std::chrono::steady_clock::now();
        station_->drive_locomotive(3, 20, orders % 2 ? DriveDirection::Forward : DriveDirection::Reverse, 128);
        // The failing order is measured as well, and it is the one that waits for the timeout.
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
        // A failed write resets the connection and drops the list, so a missing list is the sign
        // of failure.
        failed = !station_->known_locomotive_addresses().has_value();
    }
    ASSERT_TRUE(failed) << "the far end never stalled the station";
    EXPECT_LT(longest, ceiling);
    const Lines entries = log_.entries();
    ASSERT_FALSE(entries.empty());
    // Either the direction or the speed line may be the one that fills the buffers, so only the
    // common start of the command is checked. It is the last entry because the rest of that order
    // finds no socket and logs nothing.
    EXPECT_TRUE(entries.back().starts_with("Error log.ecos.send_failed command=set(1001, ")) << entries.back();
    EXPECT_TRUE(entries.back().ends_with("error=Connection timed out")) << entries.back();

    const auto start = std::chrono::steady_clock::now();
    station_->drive_locomotive(3, 30, DriveDirection::Forward, 128);
    EXPECT_LT(std::chrono::steady_clock::now() - start, ceiling);
    // With the connection reset, the order goes straight to the queue without a send. The order
    // that timed out is not in it.
    EXPECT_EQ(queued(), (std::vector<EcosOrder>{EcosDrive{3, 30, true, 128}}));
    // Releasing the station does not wait on the far end either.
    const auto stop = std::chrono::steady_clock::now();
    // The far end is still open and unread here, so a stop that tried to flush to it would exceed
    // the ceiling.
    station_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stop, ceiling);
}

}  // namespace
}  // namespace ferrovanta::ecos::ecos_station_test
