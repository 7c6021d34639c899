// The Lenz worker against an interface the test plays on a pseudo-terminal:
// the driver opens the terminal as its serial port, the peer answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "logger/logger.h"
#include "stations/lenz/lenz_station.h"
#include "stations/lenz/lenz_worker.h"
#include "stations/xpressnet/xpressnet.h"
#include "support/hex_bytes.h"
#include "support/manual_clock.h"
#include "stations/lenz/lenz_peer.h"

namespace ferrovanta::lenz_worker_test {
namespace {

using namespace std::chrono_literals;
using lenz::LenzCommandStation;
using testing::bytes_from_hex;
using testing::hex_of;
using lenz::LenzPeer;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// A message with its check byte, framed as the interface sends it: "FE" for
// an answer to this computer, "FD" for a broadcast.
std::string framed(const std::string& frame, const std::string& message_without_check) {
    const Bytes m = bytes_from_hex(message_without_check);
    const Bytes full = xpressnet_message(m[0], std::span(m).subspan(1));
    return "FF " + frame + " " + hex_of(full);
}
std::string answer(const std::string& message_without_check) { return framed("FE", message_without_check); }
std::string broadcast(const std::string& message_without_check) { return framed("FD", message_without_check); }

// "key {name=value, ...}".
std::string shown(const LogEntry& e) {
    std::string line = e.key + " {";
    bool first = true;
    for (const auto& [k, v] : e.params) {
        line += (first ? "" : ", ") + k + "=" + v;
        first = false;
    }
    return line + "}";
}

class LenzWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer_.ok());
        log_start_ = last_log_id();
    }
    // Entries after this one are the test's.
    std::uint64_t last_log_id() const {
        const auto log = log_->history();
        return log.empty() ? 0 : log.back().id;
    }

    // A Lenz station on the peer's terminal, its worker at the gate.
    void build(std::optional<std::uint8_t> address = std::nullopt, DriverTiming timing = {10000ms, 60000ms},
               lenz::LenzOpenerFactory openers = {}) {
        kinds_.add(StationKind::Lenz, lenz::lenz_station_builder(std::move(openers)));
        kinds_.set_timing(timing);
        auto built = kinds_.build({"lenz", LenzStation{peer_.path(), address}}, log_);
        ASSERT_TRUE(built && *built);
        station_ = std::move(*built);
        lenz_ = dynamic_cast<LenzCommandStation*>(station_.get());
        ASSERT_NE(lenz_, nullptr);
    }
    // The same, running.
    void start(std::optional<std::uint8_t> address = std::nullopt, DriverTiming timing = {10000ms, 60000ms},
               lenz::LenzOpenerFactory openers = {}) {
        build(address, timing, std::move(openers));
        if (station_) station_->open_gate();
    }
    // This test's entries with one of `keys`, shown.
    Lines log_of(std::initializer_list<std::string> keys) const {
        Lines out;
        for (const LogEntry& e : log_->history()) {
            if (e.id <= log_start_ || e.source != "Lenz") continue;
            for (const auto& k : keys) {
                if (e.key == k) out.push_back(shown(e));
            }
        }
        return out;
    }

    // This test's entries of the driver, except the orders' own and the
    // stream's debug lines, shown.
    Lines log(bool with_debug = false) const {
        Lines out;
        for (const LogEntry& e : log_->history()) {
            if (e.id <= log_start_ || e.source != "Lenz") continue;
            if (!with_debug && e.severity == Severity::Debug && e.key != "log.lenz.rs_sensor") continue;
            if (e.key == "log.lenz.track_power" || e.key == "log.lenz.loco_drive" ||
                e.key == "log.lenz.loco_function" || e.key == "log.lenz.set_turnout") {
                continue;
            }
            out.push_back(shown(e));
        }
        return out;
    }
    // Waits (really, up to 20 s) for an entry shown as `line`.
    bool await_log(const std::string& line, std::size_t times = 1) const {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            std::size_t seen = 0;
            for (const auto& l : log(true)) {
                if (l == line) ++seen;
            }
            if (seen >= times) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // When the requests shown as `list` ("[21, 24, 05]") were written, in ms of
    // the day, by the driver's own log.
    std::vector<long> sent_at(const std::string& list) const {
        std::vector<long> out;
        for (const LogEntry& e : log_->history()) {
            if (e.id <= log_start_ || e.key != "log.lenz.sent" || e.params.at("message") != list) continue;
            int h = 0, m = 0, sec = 0, ms = 0;
            std::sscanf(e.timestamp.c_str(), "%d:%d:%d.%d", &h, &m, &sec, &ms);
            out.push_back(((h * 60L + m) * 60 + sec) * 1000 + ms);
        }
        return out;
    }
    // The requests seen since the last clear, as hex; the worker's own
    // periodic ones only when asked for.
    Lines requests(bool with_periodic = false) const {
        Lines out;
        for (const auto& r : peer_.requests()) {
            const std::string hex = hex_of(r.message);
            if (!with_periodic && (hex == "21 24 05" || hex.starts_with("F2 01 ") || hex.starts_with("42 "))) continue;
            out.push_back(hex);
        }
        return out;
    }
    // Gives power-off as a marker and waits for it: every request queued
    // before it, and any retry of those, has been written by then.
    void settle(std::size_t times = 1) {
        lenz_->set_power(PowerOrder::Off);
        ASSERT_TRUE(peer_.await_request("21 80 A1", times));
    }

    std::string port() const { return "port=" + peer_.path(); }

    LenzPeer peer_;
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
    std::uint64_t log_start_ = 0;
    StationKinds kinds_;
    std::unique_ptr<DriverStation> station_;
    LenzCommandStation* lenz_ = nullptr;
};

TEST_F(LenzWorkerTest, KeepsOneRequestInFlightAndGivesUpAfter200Ms) {
    // Orders given while Connecting wait for the port.
    build();
    lenz_->set_power(PowerOrder::On);
    lenz_->drive_locomotive(3, 0x45, DriveDirection::Forward, 128);
    station_->open_gate();
    ASSERT_TRUE(peer_.await_count(3));
    // The station's orders first, the periodic status request once they are
    // done, each after the one before it had its 200 ms.
    EXPECT_EQ(requests(true), (Lines{"21 81 A0", "E4 13 00 03 C5 31", "21 24 05"}));
    // The driver logs a request just after writing it: the far end can have
    // the last one before its line is there.
    for (int i = 0; i < 4000 && sent_at("[21, 24, 05]").empty(); ++i) std::this_thread::sleep_for(5ms);
    std::vector<long> times;
    for (const char* list : {"[21, 81, A0]", "[E4, 13, 00, 03, C5, 31]", "[21, 24, 05]"}) {
        const auto at = sent_at(list);
        ASSERT_EQ(at.size(), 1u) << list;
        times.push_back(at[0]);
    }
    EXPECT_GE(times[1] - times[0], 199);
    EXPECT_GE(times[2] - times[1], 199);

    // Answered, each request waits for the answer to the one before it: the
    // log alternates between the two.
    log_start_ = last_log_id();
    peer_.set_responder([](const Bytes&) { return bytes_from_hex(answer("01 04")); });
    for (std::uint16_t a = 1; a <= 10; ++a) lenz_->drive_locomotive(a, 0, DriveDirection::Forward, 28);
    settle();
    Lines kinds;
    for (const auto& line : log(true)) {
        // An answer may come in two reads.
        const bool received = line.starts_with("log.lenz.received");
        if (received && !kinds.empty() && kinds.back() == "log.lenz.rece") continue;
        if (line.starts_with("log.lenz.sent {message=[E4") || received) kinds.push_back(line.substr(0, 13));
    }
    ASSERT_GE(kinds.size(), 20u);
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(kinds[i], i % 2 == 0 ? "log.lenz.sent" : "log.lenz.rece") << i;
}

TEST_F(LenzWorkerTest, RetriesPassingRefusalsTwiceAndLogsInterfaceErrors) {
    const std::string drive = "E4 13 00 03 C5 31";
    struct Case {
        const char* name;
        std::string reply;
        std::size_t writes;
        Lines log;
    };
    const Case cases[] = {
        {"interface error 5", answer("01 05"), 3,
         {"log.lenz.interface_error {code=5, message=[E4, 13, 00, 03, C5, 31]}"}},
        {"interface error 6", answer("01 06"), 3,
         {"log.lenz.interface_error {code=6, message=[E4, 13, 00, 03, C5, 31]}"}},
        {"interface error 8", answer("01 08"), 3,
         {"log.lenz.interface_error {code=8, message=[E4, 13, 00, 03, C5, 31]}"}},
        {"interface error 10", answer("01 0A"), 3,
         {"log.lenz.interface_error {code=10, message=[E4, 13, 00, 03, C5, 31]}"}},
        {"interface error 1", answer("01 01"), 1,
         {"log.lenz.interface_error {code=1, message=[E4, 13, 00, 03, C5, 31]}"}},
        {"command station busy", answer("61 81"), 3, {}},
        {"transfer error", answer("61 80"), 3, {}},
        {"not supported", answer("61 82"), 1, {}},
        {"accepted", answer("01 04"), 1, {}},
    };
    start();
    // The status request goes unanswered once, then the station waits.
    ASSERT_TRUE(peer_.await_request("21 24 05"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer_.clear();
        log_start_ = last_log_id();
        peer_.set_responder([&c, drive](const Bytes& request) {
            const std::string hex = hex_of(request);
            if (hex == "F2 01 20 D3") return bytes_from_hex(answer("F2 01 07"));
            return bytes_from_hex(hex == drive ? c.reply : answer("01 04"));
        });
        lenz_->drive_locomotive(3, 0x45, DriveDirection::Forward, 128);
        settle();
        Lines drives;
        for (const auto& r : requests()) {
            if (r == drive) drives.push_back(r);
        }
        EXPECT_EQ(drives, Lines(c.writes, drive));
        // Written again only after the pause.
        const auto at = sent_at("[E4, 13, 00, 03, C5, 31]");
        EXPECT_EQ(at.size(), c.writes);
        for (std::size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 49) << i;
        EXPECT_EQ(log_of({"log.lenz.interface_error"}), c.log);
        peer_.clear();
    }
}

TEST_F(LenzWorkerTest, FunctionOrdersReadTheirGroupOnceAndAgainAfterATakeOver) {
    peer_.set_responder(lenz::lenz_answers({
        {"E3 00 00 03 E0", answer("E4 13 00 00 00")},  // every function of groups 0..2 off
        {"E4 20 00 03 10 D7", answer("01 04")},
        {"E4 20 00 03 11 D6", answer("01 04")},
        {"E4 20 00 03 00 C7", answer("01 04")},
        {"21 80 A1", answer("01 04")},
    }));
    start();
    ASSERT_TRUE(peer_.await_request("21 24 05"));
    peer_.clear();

    lenz_->set_function(3, 0, FunctionValue::On);
    lenz_->set_function(3, 1, FunctionValue::On);
    // Unanswered, the read of F13..F28 counts them all off after 200 ms.
    lenz_->set_function(1000, 21, FunctionValue::Toggle);
    lenz_->set_function(1000, 28, FunctionValue::On);
    lenz_->set_function(3, 29, FunctionValue::On);
    settle();
    EXPECT_EQ(requests(), (Lines{"E3 00 00 03 E0", "E4 20 00 03 10 D7", "E4 20 00 03 11 D6", "E3 09 C3 E8 C1",
                                 "E4 28 C3 E8 01 E6", "E4 28 C3 E8 81 66", "21 80 A1"}));
    EXPECT_EQ(log_of({"log.lenz.function_unsupported"}), Lines{"log.lenz.function_unsupported {address=3, index=29}"});

    // Someone else drives locomotive 3 now: its functions are read again.
    peer_.clear();
    peer_.send(bytes_from_hex(broadcast("E3 40 00 03")));
    // The marker's answer comes after the take-over on the line: once the
    // marker is answered, the take-over has been read.
    settle();
    lenz_->set_function(3, 1, FunctionValue::Off);
    lenz_->set_function(1000, 21, FunctionValue::Off);
    settle(2);
    EXPECT_EQ(requests(),
              (Lines{"21 80 A1", "E3 00 00 03 E0", "E4 20 00 03 00 C7", "E4 28 C3 E8 80 67", "21 80 A1"}));
}

TEST_F(LenzWorkerTest, ALateAnswerDoesNotEndAStateRead) {
    // The status answer the station owed comes first, then the read's own.
    peer_.set_responder(lenz::lenz_answers({
        {"E3 00 00 03 E0", answer("62 22 00") + " " + answer("E4 13 00 01 00")},
        {"21 80 A1", answer("01 04")},
    }));
    start();
    ASSERT_TRUE(peer_.await_request("21 24 05"));
    peer_.clear();
    lenz_->set_function(3, 0, FunctionValue::On);
    settle();
    // F1 was on: the group byte keeps it.
    EXPECT_EQ(requests(), (Lines{"E3 00 00 03 E0", "E4 20 00 03 11 D6", "21 80 A1"}));
    EXPECT_EQ(log_of({"log.lenz.power_on"}), Lines{"log.lenz.power_on {" + port() + "}"});
}

TEST_F(LenzWorkerTest, ReportsRsFeedbackInFullOnceThenOnlyChanges) {
    auto [sender, receiver] = sensor_event_channel();
    kinds_.set_event_sender(sender);
    peer_.set_responder([](const Bytes& request) -> Bytes {
        const std::string hex = hex_of(request);
        if (hex == "21 24 05") return bytes_from_hex(answer("62 22 00"));
        if (hex == "F2 01 20 D3") return bytes_from_hex(answer("F2 01 07"));
        if (hex == "42 00 80 C2") return bytes_from_hex(answer("42 00 45"));
        if (hex == "42 00 81 C3") return bytes_from_hex(answer("42 00 52"));
        // Every other address answers as an accessory decoder: no inputs.
        if (request.size() == 4 && request[0] == 0x42) {
            return bytes_from_hex(answer("42 " + hex_of({request[1]}) + " 00"));
        }
        return {};
    });
    start();
    // The address instruction first, then every half of every module.
    ASSERT_TRUE(peer_.await_request("42 7F 81 BC"));
    Lines periodic = requests(true);
    ASSERT_GE(periodic.size(), 258u);
    EXPECT_EQ(Lines(periodic.begin(), periodic.begin() + 4),
              (Lines{"21 24 05", "F2 01 20 D3", "42 00 80 C2", "42 00 81 C3"}));

    auto next_events = [&receiver = receiver](std::size_t n) {
        std::vector<std::string> out;
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            if (auto e = receiver.try_receive()) {
                EXPECT_EQ(e->source, SensorEventSource::Hardware);
                EXPECT_EQ(e->bus, 3);
                out.push_back(std::to_string(e->module) + "." + std::to_string(e->input) + (e->state ? " on" : " off"));
            } else {
                std::this_thread::sleep_for(2ms);
            }
        }
        return out;
    };
    EXPECT_EQ(next_events(8),
              (Lines{"1.1 on", "1.2 off", "1.3 on", "1.4 off", "1.5 off", "1.6 on", "1.7 off", "1.8 off"}));

    // Unchanged: nothing; a changed input alone; no module at 0xFF, and a
    // pair of another type, nothing.
    peer_.send(bytes_from_hex(broadcast("42 00 45")));
    peer_.send(bytes_from_hex(broadcast("44 FF 41 05 21")));
    peer_.send(bytes_from_hex(broadcast("42 00 44")));
    peer_.send(bytes_from_hex(broadcast("42 09 58")));
    EXPECT_EQ(next_events(5), (Lines{"1.1 off", "10.5 off", "10.6 off", "10.7 off", "10.8 on"}));
    EXPECT_FALSE(receiver.try_receive());
    EXPECT_TRUE(await_log("log.lenz.rs_sensor {input=8, module=10, state=true}"));
    EXPECT_TRUE(await_log("log.lenz.interface_address_read {address=7, " + port() + "}"));
}

TEST_F(LenzWorkerTest, LogsWhatBecameOfTheInterfaceAddress) {
    struct Case {
        const char* name;
        std::optional<std::uint8_t> configured;
        std::string instruction;
        std::string reply;
        std::string logged;
        std::optional<std::uint8_t> reported;
    };
    const Case cases[] = {
        {"read", std::nullopt, "F2 01 20 D3", answer("F2 01 07"), "log.lenz.interface_address_read {address=7, ", 7},
        {"set", 5, "F2 01 05 F6", answer("F2 01 05"), "log.lenz.interface_address_set {address=5, ", 5},
        // Unframed, as some interfaces answer.
        {"refused", 3, "F2 01 03 F0", "F2 01 05 F6", "log.lenz.interface_address_refused {address=5, ", 5},
        // Passed on, but never answered.
        {"unknown", 4, "F2 01 04 F7", answer("01 04"), "log.lenz.interface_address_unknown {", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LenzPeer peer;
        ASSERT_TRUE(peer.ok());
        peer.set_responder(lenz::lenz_answers({{"21 24 05", answer("62 22 00")}, {c.instruction, c.reply}}));
        StationKinds kinds;
        kinds.add(StationKind::Lenz, lenz::lenz_station_builder());
        kinds.set_timing({10000ms, 60000ms});
        auto built = kinds.build({"lenz", LenzStation{peer.path(), c.configured}}, log_);
        ASSERT_TRUE(built && *built);
        (*built)->open_gate();
        ASSERT_TRUE(peer.await_request(c.instruction));
        const std::string wanted = c.configured && c.name == std::string("refused") ? ", wanted=3" : "";
        EXPECT_TRUE(await_log(c.logged + "port=" + peer.path() + wanted + "}"));
        EXPECT_EQ((*built)->interface_addresses(), (std::map<std::string, std::optional<std::uint8_t>>{{"lenz", c.reported}}));
    }
}

TEST_F(LenzWorkerTest, GoingOfflineSaysWhatWasWrong) {
    struct Case {
        const char* name;
        std::string port;  // empty: the peer's
        LenzPeer::Responder responder;
        std::string logged;
    };
    bool answered_once = false;
    const Case cases[] = {
        {"never opened", "/nonexistent/ttyLENZ", nullptr, "log.lenz.offline"},
        {"silent", "", nullptr, "log.lenz.no_answer"},
        // As at another baud rate.
        {"noise", "", [](const Bytes&) { return bytes_from_hex("12 34 56 78"); }, "log.lenz.unreadable"},
        {"answered, then silent", "",
         [&answered_once](const Bytes&) {
             return answered_once ? Bytes{} : (answered_once = true, bytes_from_hex(answer("62 22 00")));
         },
         "log.lenz.offline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_start_ = last_log_id();
        peer_.set_responder(c.responder);
        const std::string port = c.port.empty() ? peer_.path() : c.port;
        StationKinds kinds;
        kinds.add(StationKind::Lenz, lenz::lenz_station_builder());
        kinds.set_timing({50ms, 400ms});
        auto built = kinds.build({"lenz", LenzStation{port, std::nullopt}}, log_);
        ASSERT_TRUE(built && *built);
        (*built)->open_gate();
        EXPECT_TRUE(await_log(c.logged + " {port=" + port + "}"));
        built->reset();
        Lines keys;
        for (const auto& line : log_of({"log.lenz.offline", "log.lenz.no_answer", "log.lenz.unreadable",
                                        "log.lenz.online", "log.lenz.open_failed"})) {
            keys.push_back(line.substr(0, line.find(' ')));
        }
        ASSERT_FALSE(keys.empty());
        if (c.port.empty()) {
            // The first going offline is the one that tells.
            const auto first = std::find_if(keys.begin(), keys.end(), [](const std::string& k) {
                return k != "log.lenz.online";
            });
            ASSERT_NE(first, keys.end());
            EXPECT_EQ(*first, c.logged);
        } else {
            // The same opening error every period is logged once.
            EXPECT_EQ(std::count(keys.begin(), keys.end(), "log.lenz.open_failed"), 1);
        }
    }
}

TEST_F(LenzWorkerTest, AnOpeningErrorIsLoggedOnceUntilItChanges) {
    // The opener's answers in turn; the last one stays.
    const Lines errors{"gone", "gone", "gone", "busy", "busy", "gone", "gone"};
    auto calls = std::make_shared<std::atomic<std::size_t>>(0);
    start(std::nullopt, {20ms, 60000ms}, [&errors, calls](const std::string&) -> lenz::LenzOpener {
        return [&errors, calls]() -> Result<std::unique_ptr<lenz::LenzTransport>> {
            const std::size_t n = calls->fetch_add(1);
            return Err(errors[std::min(n, errors.size() - 1)]);
        };
    });
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (calls->load() < errors.size() + 3 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    station_.reset();
    const std::string p = "port=" + peer_.path();
    EXPECT_EQ(log_of({"log.lenz.open_failed"}),
              (Lines{"log.lenz.open_failed {error=gone, " + p + "}", "log.lenz.open_failed {error=busy, " + p + "}",
                     "log.lenz.open_failed {error=gone, " + p + "}"}));
}

// A port that opens but takes no bytes.
class StalledPort final : public lenz::LenzTransport {
public:
    Result<std::size_t, lenz::ReadError> read(std::span<std::uint8_t>) override {
        std::this_thread::sleep_for(2ms);
        return Err(lenz::ReadError{lenz::ReadError::Kind::TimedOut, "timed out"});
    }
    Result<void> write_all(std::span<const std::uint8_t>) override { return Err("the port took no bytes for 100 ms"); }
    Result<void> flush() override { return {}; }
};

TEST_F(LenzWorkerTest, AFailedWriteClosesThePortWhichOpensAgainNextPeriod) {
    auto opened = std::make_shared<std::atomic<int>>(0);
    start(std::nullopt, {30ms, 60000ms}, [opened](const std::string&) -> lenz::LenzOpener {
        return [opened]() -> Result<std::unique_ptr<lenz::LenzTransport>> {
            ++*opened;
            return std::unique_ptr<lenz::LenzTransport>(std::make_unique<StalledPort>());
        };
    });
    const std::string line =
        "log.lenz.send_failed {error=the port took no bytes for 100 ms, port=" + peer_.path() + "}";
    EXPECT_TRUE(await_log(line, 3));
    EXPECT_GE(opened->load(), 3);
    EXPECT_TRUE(log_of({"log.lenz.sent"}).empty());
}

// A port whose incoming bytes the test puts in, on a clock the test moves:
// the worker's thread can be held up for as long as the test wants.
class HeldPort final : public lenz::LenzTransport {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable written;
        Bytes incoming;
        Lines writes;
    };
    explicit HeldPort(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Result<std::size_t, lenz::ReadError> read(std::span<std::uint8_t> buffer) override {
        std::lock_guard lock(shared_->mutex);
        const std::size_t n = std::min(buffer.size(), shared_->incoming.size());
        std::copy_n(shared_->incoming.begin(), n, buffer.begin());
        shared_->incoming.erase(shared_->incoming.begin(), shared_->incoming.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
    Result<void> write_all(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(shared_->mutex);
        shared_->writes.push_back(hex_of(Bytes(bytes.begin(), bytes.end())));
        shared_->written.notify_all();
        return {};
    }
    Result<void> flush() override { return {}; }

private:
    std::shared_ptr<Shared> shared_;
};

TEST(LenzWorkerHeldUp, AReplyThatCameWhileTheWorkerWasHeldUpAnswersItsRequest) {
    // The worker sleeps between reads; the reply comes in during that sleep,
    // and the worker wakes only after the request's time is over. The reply
    // is read before the request is judged: it is its answer, not a timeout.
    testing::ManualClock clock;
    auto shared = std::make_shared<HeldPort::Shared>();
    auto log = std::make_shared<Log>();
    StationKinds kinds(clock);
    kinds.add(StationKind::Lenz, lenz::lenz_station_builder([shared](const std::string&) -> lenz::LenzOpener {
        return [shared]() -> Result<std::unique_ptr<lenz::LenzTransport>> {
            return std::unique_ptr<lenz::LenzTransport>(std::make_unique<HeldPort>(shared));
        };
    }));
    kinds.set_timing({10000ms, 60000ms});
    auto built = kinds.build({"lenz", LenzStation{"held", std::nullopt}}, log);
    ASSERT_TRUE(built && *built);
    auto* lenz = dynamic_cast<LenzCommandStation*>(built->get());
    ASSERT_NE(lenz, nullptr);
    // Written as a frame: the interface's header, then the message.
    const auto written = [&](const std::string& hex) {
        std::unique_lock lock(shared->mutex);
        return shared->written.wait_for(lock, 10s, [&] {
            return std::find(shared->writes.begin(), shared->writes.end(), "FF FE " + hex) != shared->writes.end();
        });
    };
    (*built)->open_gate();
    // The status request goes unanswered and gives up; the worker sleeps
    // between reads, each sleep counted.
    ASSERT_TRUE(written("21 24 05"));
    ASSERT_TRUE(clock.await_sleeps(1));
    clock.advance(lenz::kLenzRequestTimeout + 10ms);
    ASSERT_TRUE(clock.await_sleeps(2));

    lenz->drive_locomotive(3, 0x45, DriveDirection::Forward, 128);
    clock.advance(10ms);
    ASSERT_TRUE(written("E4 13 00 03 C5 31"));
    ASSERT_TRUE(clock.await_sleeps(3));
    {
        std::lock_guard lock(shared->mutex);
        shared->incoming = bytes_from_hex(answer("01 01"));
    }
    clock.advance(lenz::kLenzRequestTimeout + 100ms);
    ASSERT_TRUE(clock.await_sleeps(4));
    built->reset();

    Lines errors;
    for (const LogEntry& e : log->history()) {
        if (e.key == "log.lenz.interface_error") errors.push_back(shown(e));
    }
    EXPECT_EQ(errors, Lines{"log.lenz.interface_error {code=1, message=[E4, 13, 00, 03, C5, 31]}"});
}

}  // namespace
}  // namespace ferrovanta::lenz_worker_test
