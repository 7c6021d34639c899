// The Z21 driver against a stand-in Z21 on a loopback UDP port: the order
// frames and their log entries, the worker's polls, status and power, R-Bus
// feedback, and the logoff when the station is released.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "logger/logger.h"
#include "stations/z21/z21_frames.h"
#include "stations/z21/z21_peer.h"
#include "stations/z21/z21_replies.h"
#include "stations/z21/z21_station.h"
#include "support/hex_bytes.h"
#include "support/sensor_events.h"

namespace ferrovanta::z21_test {
namespace {

using namespace std::chrono_literals;
using testing::bytes_from_hex;
using testing::hex_of;
using Datagram = z21::Z21Peer::Datagram;

// Short driver times, so that tests waiting for several polls or for the station to go offline end
// quickly.
constexpr DriverTiming kShort{100ms, 300ms};
// Upper limit for a wait, not its usual length: waits end as soon as their condition holds, so
// only a failing test takes this long.
constexpr auto kCeiling = 20s;

// The log the stations of a test write to, fresh for each test.
std::shared_ptr<Log>& test_log() {
    // Returned by reference so that mark_log_start can put another log in its place.
    static std::shared_ptr<Log> log = std::make_shared<Log>();
    return log;
}
// Replaces the log instead of emptying it: whatever still holds the old one goes on writing there
// and can't add entries to the next test.
void mark_log_start() { test_log() = std::make_shared<Log>(); }
std::vector<LogEntry> log_since_start() { return test_log()->history(); }

std::vector<LogEntry> z21_entries(const std::string& key) {
    std::vector<LogEntry> out;
    // log_since_start returns its vector by value and the loop keeps it alive, so the entries can
    // be moved out without changing the log.
    for (auto& e : log_since_start()) {
        if (e.key == key) out.push_back(std::move(e));
    }
    return out;
}

// Waits for at least `n` entries with this key since the test began. Tests that need an exact
// number check the size themselves afterwards.
bool await_entries(const std::string& key, std::size_t n) {
    const auto end = std::chrono::steady_clock::now() + kCeiling;
    while (z21_entries(key).size() < n) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// "07 00 40" as the order logs write it: "[07, 00, 40]".
std::string packet_of(const char* hex) {
    std::string out = "[";
    // hex_of puts one space between bytes, and each space becomes a comma and a space.
    for (char c : hex_of(bytes_from_hex(hex))) out += c == ' ' ? std::string(", ") : std::string(1, c);
    return out + "]";
}

class Z21Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The fresh log must be in place before build() hands test_log() to a station. If the peer
        // fails to start, the ASSERT below keeps the test body from running.
        mark_log_start();
        auto started = z21::Z21Peer::start();
        ASSERT_TRUE(started) << started.error();
        peer_ = std::move(*started);
    }

    // The station at the peer; its worker runs only when `run` is set.
    void build(bool with_events, bool run = true, std::string host = "127.0.0.1") {
        // Stays empty without events, and the station then has no sender at all. That is what
        // turns its R-Bus side off.
        std::optional<SensorEventSender> events;
        if (with_events) {
            auto [sender, receiver] = sensor_event_channel();
            events = std::move(sender);
            receiver_.emplace(std::move(receiver));
        }
        const StationContext context{system_clock(), system_thread_launcher(), events, kShort, test_log()};
        auto built = build_z21_station({"z21", Z21Station{std::move(host), peer_->port()}}, context);
        ASSERT_TRUE(built) << built.error();
        // A second build() in one test releases the station before it here, unless the test has
        // already reset it.
        station_ = std::move(*built);
        // With the gate closed the worker sends no polls, so the peer receives nothing but the
        // orders a test gives.
        if (run) station_->open_gate();
    }

    // Needs an earlier build(true): without it there is no receiver to read from.
    std::vector<SensorEvent> take_events(std::size_t n) { return testing::take_sensor_events(*receiver_, n, kCeiling); }
    // Nothing more arrives within a few of the worker's passes.
    bool no_more_events() { return testing::no_more_sensor_events(*receiver_, 300ms); }

    std::map<std::string, TrackPowerState> powers() { return station_->track_powers(); }
    ConnectionStatus status() { return station_->station_statuses().at("z21"); }

    // Members are destroyed in reverse order, so the station goes first, while the peer is still
    // there to receive its logoff and the receiver is still there for its events.
    std::unique_ptr<z21::Z21Peer> peer_;
    std::optional<SensorEventReceiver> receiver_;
    std::unique_ptr<DriverStation> station_;
};

TEST_F(Z21Test, OrdersSendTheirFramesAndLogThemFirst) {
    // No events and no running worker: polls would otherwise mix with the orders and break the
    // exact comparison at the end.
    build(false, false);
    struct Case {
        const char* name;
        std::function<void(const CommandStation&)> order;
        const char* key;
        LogParams params;  // without "packet"
        // The whole datagram: its length in two bytes, low byte first, the header 40 00, then the
        // XpressNet message with its check byte. "07 00 40 00 21 81 A0" is seven bytes long.
        const char* frame;
        // False for orders that are logged with their packet but must not reach the station.
        bool sent = true;
    };
    // Drive: the low seven bits hold the speed and the top bit means forward, so 0x45 forward
    // becomes C5. Addresses from 128 on set the two top bits of the high byte: 1000 is 03E8 and is
    // sent as C3 E8. Function: the top two bits hold the value (off 00, on 40, toggle 80) over the
    // index, so 28 on is 5C. Turnout: the address is sent less one, 2048 as 07 FF, with 0 staying
    // 0; the last byte is 80, plus 08 to activate, plus the output. The log counts outputs from 1.
    const Case cases[] = {
        {"power on", [](auto& s) { s.set_power(PowerOrder::On); }, "log.z21.track_power", {{"state", "ON"}},
         "07 00 40 00 21 81 A0"},
        {"power off", [](auto& s) { s.set_power(PowerOrder::Off); }, "log.z21.track_power", {{"state", "OFF"}},
         "07 00 40 00 21 80 A1"},
        {"128 steps forward", [](auto& s) { s.drive_locomotive(3, 0x45, DriveDirection::Forward, 128); },
         "log.z21.loco_drive", {{"address", "3"}, {"speed", "69"}, {"direction", "FWD"}},
         "0A 00 40 00 E4 13 00 03 C5 31"},
        {"28 steps reverse", [](auto& s) { s.drive_locomotive(127, 5, DriveDirection::Reverse, 28); },
         "log.z21.loco_drive", {{"address", "127"}, {"speed", "5"}, {"direction", "REV"}},
         "0A 00 40 00 E4 12 00 7F 05 8C"},
        // The speed is logged as given and masked in the frame.
        {"14 steps, long address", [](auto& s) { s.drive_locomotive(128, 0xFF, DriveDirection::Forward, 14); },
         "log.z21.loco_drive", {{"address", "128"}, {"speed", "255"}, {"direction", "FWD"}},
         "0A 00 40 00 E4 10 C0 80 FF 4B"},
        {"another count is 128 steps", [](auto& s) { s.drive_locomotive(1000, 0, DriveDirection::Reverse, 7); },
         "log.z21.loco_drive", {{"address", "1000"}, {"speed", "0"}, {"direction", "REV"}},
         "0A 00 40 00 E4 13 C3 E8 00 DC"},
        {"highest DCC address", [](auto& s) { s.drive_locomotive(10239, 1, DriveDirection::Forward, 128); },
         "log.z21.loco_drive", {{"address", "10239"}, {"speed", "1"}, {"direction", "FWD"}},
         "0A 00 40 00 E4 13 E7 FF 81 6E"},
        {"beyond the DCC range", [](auto& s) { s.drive_locomotive(10240, 1, DriveDirection::Forward, 128); },
         "log.z21.loco_drive", {{"address", "10240"}, {"speed", "1"}, {"direction", "FWD"}},
         "0A 00 40 00 E4 13 E8 00 81 9E", false},
        {"function toggle", [](auto& s) { s.set_function(3, 0, FunctionValue::Toggle); }, "log.z21.loco_function",
         {{"address", "3"}, {"index", "0"}, {"value", "Toggle"}}, "0A 00 40 00 E4 F8 00 03 80 9F"},
        {"function on", [](auto& s) { s.set_function(200, 28, FunctionValue::On); }, "log.z21.loco_function",
         {{"address", "200"}, {"index", "28"}, {"value", "On"}}, "0A 00 40 00 E4 F8 C0 C8 5C 48"},
        // The index keeps its low six bits.
        {"function off", [](auto& s) { s.set_function(3, 65, FunctionValue::Off); }, "log.z21.loco_function",
         {{"address", "3"}, {"index", "65"}, {"value", "Off"}}, "0A 00 40 00 E4 F8 00 03 01 1E"},
        {"function beyond the DCC range", [](auto& s) { s.set_function(16384, 1, FunctionValue::On); },
         "log.z21.loco_function", {{"address", "16384"}, {"index", "1"}, {"value", "On"}},
         "0A 00 40 00 E4 F8 C0 00 41 9D", false},
        {"turnout 1", [](auto& s) { s.set_turnout(1, 0, TurnoutOrder::Activate); }, "log.z21.set_turnout",
         {{"address", "1"}, {"output", "1"}, {"activate", "ACTIVATE"}}, "09 00 40 00 53 00 00 88 DB"},
        {"turnout 0", [](auto& s) { s.set_turnout(0, 1, TurnoutOrder::Deactivate); }, "log.z21.set_turnout",
         {{"address", "0"}, {"output", "2"}, {"activate", "DEACTIVATE"}}, "09 00 40 00 53 00 00 81 D2"},
        {"turnout 2048", [](auto& s) { s.set_turnout(2048, 1, TurnoutOrder::Activate); }, "log.z21.set_turnout",
         {{"address", "2048"}, {"output", "2"}, {"activate", "ACTIVATE"}}, "09 00 40 00 53 07 FF 89 22"},
        {"turnout 2048, output 0 off", [](auto& s) { s.set_turnout(2048, 0, TurnoutOrder::Deactivate); },
         "log.z21.set_turnout", {{"address", "2048"}, {"output", "1"}, {"activate", "DEACTIVATE"}},
         "09 00 40 00 53 07 FF 80 2B"},
    };
    std::vector<Datagram> expected_sent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Index of the first entry this order adds; the entries of earlier cases stay in the log.
        const auto before = log_since_start().size();
        c.order(*station_);
        const auto log = log_since_start();
        // Guards the index below: an order that logged nothing would otherwise read past the end.
        ASSERT_GT(log.size(), before);
        const LogEntry& entry = log[before];
        EXPECT_EQ(entry.key, c.key);
        EXPECT_EQ(entry.severity, Severity::Info);
        EXPECT_EQ(entry.source, "Z21");
        LogParams params = c.params;
        // The packet is derived from the expected frame, so the log entry and the datagram are
        // checked against the same bytes.
        params["packet"] = packet_of(c.frame);
        EXPECT_EQ(entry.params, params);
        // A sent order is followed by its Debug entry and nothing else.
        if (c.sent) {
            ASSERT_EQ(log.size(), before + 2);
            EXPECT_EQ(log[before + 1].key, "log.z21.packet_sent");
            EXPECT_EQ(log[before + 1].severity, Severity::Debug);
            expected_sent.push_back(bytes_from_hex(c.frame));
        } else {
            // An address out of range leaves its Info entry and no "packet_sent".
            EXPECT_EQ(log.size(), before + 1);
        }
    }
    ASSERT_TRUE(peer_->await([&](const auto& all) { return all.size() >= expected_sent.size(); }));
    // Gives a surplus datagram time to arrive, since the wait above ends as soon as the expected
    // number is there.
    std::this_thread::sleep_for(100ms);
    // Compares content and order. The refused orders are not in the list, so one that was sent
    // after all would fail here.
    EXPECT_EQ(peer_->received(), expected_sent);
}

TEST_F(Z21Test, AnOrderBeforeTheWorkerHasResolvedANamedHostIsLostAndLogged) {
    // No lookup under the project lock: the name is never resolved here.
    build(false, false, "z21.example.invalid");
    station_->set_power(PowerOrder::On);
    const auto failed = z21_entries("log.z21.bind_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].severity, Severity::Error);
    EXPECT_EQ(failed[0].params, (LogParams{{"error", "the station at z21.example.invalid is not reached yet"}}));
    // The order is logged before the send is tried, so its entry stands although nothing went out.
    EXPECT_EQ(z21_entries("log.z21.track_power").size(), 1u);
    EXPECT_TRUE(powers().empty());
}

TEST_F(Z21Test, ARefusedSendIsLoggedAsAFailedPacket) {
    // A port nobody listens on: loopback answers the first datagram with a
    // refusal, which the next send reports.
    const std::uint16_t closed = peer_->port();
    peer_.reset();
    const StationContext context{system_clock(), system_thread_launcher(), std::nullopt, kShort, test_log()};
    auto built = build_z21_station({"z21", Z21Station{"127.0.0.1", closed}}, context);
    ASSERT_TRUE(built);
    const auto end = std::chrono::steady_clock::now() + kCeiling;
    // The refusal arrives after the send that caused it, so one order isn't enough: orders are
    // repeated until one reports the failure or the time is up.
    while (z21_entries("log.z21.packet_failed").empty() && std::chrono::steady_clock::now() < end) {
        (*built)->set_power(PowerOrder::Off);
        std::this_thread::sleep_for(10ms);
    }
    const auto failed = z21_entries("log.z21.packet_failed");
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed[0].params, (LogParams{{"error", "Connection refused"}}));
}

TEST_F(Z21Test, PollsEveryPeriodWithTheBroadcastFlagsOfItsSender) {
    for (const bool with_events : {true, false}) {
        SCOPED_TRACE(with_events);
        // The checks below count rounds from index 0, so the datagrams of the pass before must be
        // gone. Its logoff was awaited at the end of that pass and can't arrive after this.
        peer_->clear();
        build(with_events);
        // Three rounds of three frames.
        ASSERT_TRUE(peer_->await([](const auto& all) { return all.size() >= 9; }));
        const auto polls = peer_->received();
        // The flags travel low byte first. With a sender the value is 3, without one it is 1: the
        // bit worth 2 asks for R-Bus changes.
        const Datagram flags = bytes_from_hex(with_events ? "08 00 50 00 03 00 00 00" : "08 00 50 00 01 00 00 00");
        for (std::size_t round = 0; round < 3; ++round) {
            EXPECT_EQ(polls[3 * round], bytes_from_hex("04 00 10 00"));
            EXPECT_EQ(polls[3 * round + 1], bytes_from_hex("07 00 40 00 21 24 05"));
            EXPECT_EQ(polls[3 * round + 2], flags);
        }
        // An order goes out at once, whether the station answers or not.
        station_->set_power(PowerOrder::On);
        EXPECT_TRUE(peer_->await_datagram(bytes_from_hex("07 00 40 00 21 81 A0")));
        // Ordering power on doesn't change the power shown, which follows what the station
        // reports.
        EXPECT_TRUE(powers().empty());
        // Never answered: connecting, then offline once the timeout has passed.
        EXPECT_TRUE(await_entries("log.z21.offline", with_events ? 1 : 2));
        EXPECT_EQ(status(), ConnectionStatus::Offline);
        EXPECT_TRUE(powers().empty());
        // Releases the station within the pass and waits for its logoff, so that the next pass
        // starts with a quiet peer.
        station_.reset();
        ASSERT_TRUE(peer_->await_datagram(bytes_from_hex("04 00 30 00")));
    }
    EXPECT_TRUE(z21_entries("log.z21.online").empty());
}

TEST_F(Z21Test, ComesOnlineAsksForRBusAndFollowsTheTrackPower) {
    build(true);
    EXPECT_EQ(status(), ConnectionStatus::Connecting);
    // From here on the peer answers status requests with these status bits.
    peer_->answer_status(0x00);
    ASSERT_TRUE(await_entries("log.z21.online", 1));
    const LogParams where{{"host", "127.0.0.1"}, {"port", std::to_string(peer_->port())}};
    EXPECT_EQ(z21_entries("log.z21.online")[0].params, where);
    EXPECT_EQ(z21_entries("log.z21.online")[0].severity, Severity::Info);
    // Awaits the request for group 1, the later of the two, so that both are in the copy taken
    // next.
    ASSERT_TRUE(peer_->await_datagram(bytes_from_hex("05 00 81 00 01")));
    const auto all = peer_->received();
    const auto group0 = std::find(all.begin(), all.end(), bytes_from_hex("05 00 81 00 00"));
    ASSERT_NE(group0, all.end());
    // The two group requests follow each other directly, with no poll between them.
    EXPECT_EQ(*(group0 + 1), bytes_from_hex("05 00 81 00 01"));

    // Status 00 is power on, answered at every poll and logged once.
    ASSERT_TRUE(await_entries("log.z21.power_on", 1));
    // Five status requests in all mean that the same answer has come repeatedly, which makes the
    // single power_on entry below a real check.
    ASSERT_TRUE(peer_->await_datagram(bytes_from_hex("07 00 40 00 21 24 05"), 5));
    EXPECT_EQ(z21_entries("log.z21.power_on").size(), 1u);
    EXPECT_EQ(z21_entries("log.z21.power_on")[0].params, where);
    EXPECT_EQ(powers(), (std::map<std::string, TrackPowerState>{{"z21", TrackPowerState::On}}));

    // Silence: offline once, with the power forgotten.
    peer_->answer_status(std::nullopt);
    ASSERT_TRUE(await_entries("log.z21.offline", 1));
    EXPECT_EQ(z21_entries("log.z21.offline")[0].severity, Severity::Warning);
    EXPECT_EQ(z21_entries("log.z21.offline")[0].params, where);
    // Once offline, the last known power no longer counts and the station is missing from the map.
    EXPECT_TRUE(powers().empty());

    // Back again: online, R-Bus asked for again, the power logged again.
    peer_->answer_status(0x06);
    ASSERT_TRUE(await_entries("log.z21.online", 2));
    // The peer's list was not cleared, so the second request for group 1 proves that the station
    // asked again after coming back.
    ASSERT_TRUE(peer_->await_datagram(bytes_from_hex("05 00 81 00 01"), 2));
    ASSERT_TRUE(await_entries("log.z21.short_circuit", 1));
    EXPECT_EQ(z21_entries("log.z21.short_circuit")[0].severity, Severity::Error);
    EXPECT_EQ(powers(), (std::map<std::string, TrackPowerState>{{"z21", TrackPowerState::ShortCircuit}}));
    EXPECT_EQ(z21_entries("log.z21.offline").size(), 1u);
    EXPECT_EQ(z21_entries("log.z21.online").size(), 2u);
}

TEST_F(Z21Test, WithoutASenderNoRBusIsAskedForOrReported) {
    build(false);
    // Bit 1 alone means power off. Waiting for its entry shows that the worker reads what the peer
    // sends.
    peer_->answer_status(0x02);
    ASSERT_TRUE(await_entries("log.z21.power_off", 1));
    // Every input of group 0 is set, so handling the frame by mistake would leave log entries.
    ASSERT_TRUE(peer_->send(bytes_from_hex("0F 00 80 00 00 FF FF FF FF FF FF FF FF FF FF")));
    // Goes on for further polls, to give the worker time to read the frame before its absence from
    // the log is checked.
    ASSERT_TRUE(peer_->await_datagram(bytes_from_hex("07 00 40 00 21 24 05"), 4));
    // The third byte is the low byte of the header; 0x81 marks an R-Bus request.
    for (const auto& d : peer_->received()) EXPECT_NE(d[2], 0x81) << hex_of(d);
    EXPECT_TRUE(z21_entries("log.z21.rbus_sensor").empty());
}

TEST_F(Z21Test, RBusFeedbackReachesTheChannelInFullThenAsChanges) {
    build(true);
    // The peer was started without the station's address, so a first datagram has to come in
    // before it can send anything back.
    ASSERT_TRUE(peer_->await([](const auto& all) { return !all.empty(); }));
    // The first frame of a group reports all its 80 inputs, set or clear.
    ASSERT_TRUE(peer_->send(bytes_from_hex("0F 00 80 00 01 01 00 00 00 00 00 00 00 00 80")));
    const auto first = take_events(80);
    ASSERT_EQ(first.size(), 80u);
    EXPECT_EQ(first.front(), (SensorEvent{true, SensorEventSource::Hardware, 1, 11, 1}));
    EXPECT_EQ(first[1], (SensorEvent{false, SensorEventSource::Hardware, 1, 11, 2}));
    EXPECT_EQ(first.back(), (SensorEvent{true, SensorEventSource::Hardware, 1, 20, 8}));
    const auto logged = z21_entries("log.z21.rbus_sensor");
    // Each reported input also has its own log entry.
    ASSERT_EQ(logged.size(), 80u);
    EXPECT_EQ(logged.back().params, (LogParams{{"module", "20"}, {"input", "8"}, {"state", "true"}}));
    EXPECT_EQ(logged.back().severity, Severity::Debug);
    // The datagram counted as a reception.
    EXPECT_TRUE(await_entries("log.z21.online", 1));

    // The same state again reports nothing; a change only the changed inputs.
    ASSERT_TRUE(peer_->send(bytes_from_hex("0F 00 80 00 01 01 00 00 00 00 00 00 00 00 80")));
    // The fourth module byte is now 04, bit 2 of module 14, so input 3 turns on. The last byte
    // falls from 80 to 00, so module 20 input 8 turns off. Module 11 keeps its 01 and isn't
    // reported.
    ASSERT_TRUE(peer_->send(bytes_from_hex("0F 00 80 00 01 01 00 00 04 00 00 00 00 00 00")));
    EXPECT_EQ(take_events(2), (std::vector<SensorEvent>{{true, SensorEventSource::Hardware, 1, 14, 3},
                                                        {false, SensorEventSource::Hardware, 1, 20, 8}}));
    EXPECT_TRUE(no_more_events());

    // After going offline the next frame reports the whole group again.
    ASSERT_TRUE(await_entries("log.z21.offline", 1));
    ASSERT_TRUE(peer_->send(bytes_from_hex("0F 00 80 00 01 01 00 00 04 00 00 00 00 00 00")));
    EXPECT_EQ(take_events(80).size(), 80u);
}

TEST_F(Z21Test, TheStationLogsOffWhenReleased) {
    build(true);
    // A full round of polls shows that the socket exists, so there is something to log off from.
    ASSERT_TRUE(peer_->await([](const auto& all) { return all.size() >= 3; }));
    station_.reset();
    const Datagram logoff = bytes_from_hex("04 00 30 00");
    ASSERT_TRUE(peer_->await_datagram(logoff));
    // Longer than the polls take to repeat, so a worker still running after the release would show
    // up behind the logoff.
    std::this_thread::sleep_for(300ms);
    const auto all = peer_->received();
    EXPECT_EQ(all.back(), logoff) << "nothing follows the logoff";
    EXPECT_EQ(std::count(all.begin(), all.end(), logoff), 1);

    // A station that never made its socket has nothing to log off from.
    peer_->clear();
    // The host never resolves and the worker never runs, so releasing the station must send
    // nothing.
    build(false, false, "z21.example.invalid");
    station_.reset();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(peer_->received().empty());
}

// ---------------------------------------------------------------- datagrams

class Z21DatagramTest : public ::testing::Test {
protected:
    Z21DatagramTest() {
        // Must come before the state is built below, which takes the log current at that moment.
        mark_log_start();
        auto [sender, receiver] = sensor_event_channel();
        receiver_.emplace(std::move(receiver));
        // Datagrams go straight into the station's state, with no socket and no worker. The state
        // gets the only sender, so the channel stays open for as long as the state lives.
        state_ = std::make_unique<Z21StationState>(CommandStationConfig{"z21", Z21Station{"10.0.0.9", 21105}},
                                                   system_clock(), std::move(sender), kShort, test_log());
    }
    void handle(const char* hex) { handle_z21_datagram(*state_, bytes_from_hex(hex)); }
    // Reads without waiting. That is enough because handle() works on the test's own thread, and
    // all its events are in the channel when it returns.
    std::vector<SensorEvent> events() {
        std::vector<SensorEvent> out;
        while (auto e = receiver_->try_receive()) out.push_back(*e);
        return out;
    }

    std::optional<SensorEventReceiver> receiver_;
    std::unique_ptr<Z21StationState> state_;
};

TEST_F(Z21DatagramTest, TrackPowerFromBroadcastsStatusBitsAndShortCircuit) {
    struct Case {
        const char* frame;
        std::optional<TrackPowerState> power;
    };
    // Messages starting 61 or 81 name the power directly, while 62 22 carries status bits. Bit 2
    // is checked first, then bit 1, then bit 0: 06 is a short circuit, 03 is off, 01 is an
    // emergency stop and 00 is on.
    const Case cases[] = {
        {"07 00 40 00 61 01 60", TrackPowerState::On},
        {"07 00 40 00 61 00 61", TrackPowerState::Off},
        {"07 00 40 00 81 00 81", TrackPowerState::EmergencyStop},
        {"07 00 40 00 61 08 69", TrackPowerState::ShortCircuit},
        {"08 00 40 00 62 22 06 46", TrackPowerState::ShortCircuit},  // bit 2 wins
        {"08 00 40 00 62 22 03 43", TrackPowerState::Off},
        {"08 00 40 00 62 22 01 41", TrackPowerState::EmergencyStop},
        {"08 00 40 00 62 22 00 40", TrackPowerState::On},
        {"07 00 40 00 61 08 68", std::nullopt},  // bad check byte
        {"07 00 40 00 61 02 63", std::nullopt},  // service mode leaves the power alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // Starts each case with the power unknown, so an expected nullopt means that the frame
        // changed nothing and isn't left over from the case before.
        state_->update_track_power(std::nullopt);
        handle(c.frame);
        EXPECT_EQ(state_->track_power(), c.power);
    }
}

TEST_F(Z21DatagramTest, ASecondIdenticalPowerIsLoggedOnce) {
    handle("07 00 40 00 81 00 81");
    handle("07 00 40 00 81 00 81");
    handle("07 00 40 00 61 01 60");
    const auto log = log_since_start();
    std::vector<std::string> keys;
    for (const auto& e : log) keys.push_back(e.key);
    // Three broadcasts give two entries: the repeated emergency stop adds none, the change to
    // power on does.
    EXPECT_EQ(keys, (std::vector<std::string>{"log.z21.emergency_stop", "log.z21.power_on"}));
    EXPECT_EQ(log[0].severity, Severity::Warning);
    EXPECT_EQ(log[0].params, (LogParams{{"host", "10.0.0.9"}, {"port", "21105"}}));
}

TEST_F(Z21DatagramTest, SplitsFramesAndStopsAtAnImpossibleLength) {
    // A power broadcast and an R-Bus frame in one datagram: both, in order.
    handle("07 00 40 00 61 01 60 0F 00 80 00 00 01 00 00 00 00 00 00 00 00 00");
    auto log = log_since_start();
    // One entry for the power and one for each of the 80 inputs, since group 0 is seen for the
    // first time.
    ASSERT_EQ(log.size(), 81u);
    EXPECT_EQ(log[0].key, "log.z21.power_on");
    EXPECT_EQ(log[1].key, "log.z21.rbus_sensor");
    // Group 0 begins at module 1, and the module byte 01 is its input 1.
    EXPECT_EQ(log[1].params, (LogParams{{"module", "1"}, {"input", "1"}, {"state", "true"}}));
    EXPECT_EQ(events().size(), 80u);

    // Power and groups are both forgotten, so any frame below that was handled by mistake would
    // show, either as a known power or as 80 events.
    state_->update_track_power(std::nullopt);
    state_->forget_rbus_groups();
    for (const char* ignored : {
             "03 00 40 00 61 00 61",                                  // DataLen 3
             "08 00 40 00 61 00 61",                                  // DataLen beyond the datagram
             "07 00",                                                  // too short to split
             "10 00 80 00 00 01 00 00 00 00 00 00 00 00 00 00",      // R-Bus of another length
             "0F 00 80 00 02 01 00 00 00 00 00 00 00 00 00",         // group 2
             "05 00 99 00 01",                                         // unknown header
             "06 00 40 00 61 01",                                      // XpressNet too short
             "",
         }) {
        SCOPED_TRACE(ignored);
        handle(ignored);
        EXPECT_EQ(state_->track_power(), std::nullopt);
        EXPECT_TRUE(events().empty());
    }
    // Frames before the impossible one are still handled.
    handle("07 00 40 00 61 00 61 02 00 40 00 61 01 60");
    EXPECT_EQ(state_->track_power(), TrackPowerState::Off);
    // 81 entries from the first datagram and one for this power off: the ignored datagrams and the
    // resets added none.
    EXPECT_EQ(log_since_start().size(), 82u);
}

TEST(Z21Datagram, RBusIsIgnoredWithoutASender) {
    mark_log_start();
    Z21StationState state({"z21", Z21Station{"10.0.0.9", 21105}}, system_clock(), std::nullopt, kShort);
    handle_z21_datagram(state, bytes_from_hex("0F 00 80 00 00 FF FF FF FF FF FF FF FF FF FF"));
    EXPECT_TRUE(log_since_start().empty());
}

TEST(Z21Frames, BroadcastFlagsAreLittleEndian) {
    // Four different bytes, so any wrong order would show in the result.
    const auto flags = z21::broadcast_flags_frame(0x01020304);
    EXPECT_EQ(hex_of({flags.begin(), flags.end()}), "08 00 50 00 04 03 02 01");
}

}  // namespace
}  // namespace ferrovanta::z21_test
