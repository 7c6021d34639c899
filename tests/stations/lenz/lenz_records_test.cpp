// What the worker does with each message it receives, without a thread: the
// bytes go through the same path as a read, and the test looks at the
// station, the link and the log.
#include <gtest/gtest.h>

#include "logger/logger.h"
#include "stations/lenz/lenz_messages.h"
#include "stations/lenz/lenz_worker.h"
#include "support/hex_bytes.h"
#include "support/manual_clock.h"

namespace ferrovanta::lenz_records_test {
namespace {

using namespace std::chrono_literals;
using namespace lenz;
using testing::bytes_from_hex;

// Station and link are plain members here and no worker runs, so the effect of receive() is
// complete when it returns and can be checked without waiting or locking.
class LenzRecords : public ::testing::Test {
protected:
    // The function meant to open the port returns an error, so no device is needed for the path
    // given.
    LenzRecords()
        : station_({"lenz", LenzConfig{"/dev/ttyUSB0", std::nullopt}}, clock_, std::nullopt, {},
                   [] { return Err("no port"); }) {}

    // Pretends that a request was just sent. The bytes are those of a status request whatever the
    // expectation is.
    void in_flight(ReplyExpectation expectation) {
        link_.in_flight = InFlightRequest{status_request(), clock_.monotonic_now(), std::move(expectation), 1};
    }
    void receive(const std::string& hex) { lenz_process_bytes(station_, link_, bytes_from_hex(hex)); }

    // The keys of the driver's Warning and Info entries since the last call.
    std::vector<std::string> logged() {
        // The mark moves to the newest entry, Debug ones included, so an entry is returned by one
        // call at most.
        std::vector<std::string> out;
        const auto log = station_.log->history();
        for (const LogEntry& e : log) {
            if (e.id <= seen_ || e.severity == Severity::Debug) continue;
            out.push_back(e.key);
        }
        if (!log.empty()) seen_ = log.back().id;
        return out;
    }

    testing::ManualClock clock_;
    lenz::LenzStation station_;
    LenzLinkState link_;
    std::uint64_t seen_ = 0;
};

// The cases build on each other, as they share one station: a log entry is expected only where the
// power state differs from the one the case before left. Broadcasts, framed by FF FD, leave the
// open request waiting, while messages framed by FF FE end it.
TEST_F(LenzRecords, PowerFollowsBroadcastsAndStatusAnswers) {
    struct Case {
        const char* name;
        const char* bytes;
        std::optional<TrackPowerState> power;
        bool ends_request;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"answer: on", "00 FF FE 61 01 60", TrackPowerState::On, true, {"log.lenz.power_on"}},
        {"broadcast: unchanged", "FF FD 61 01 60", TrackPowerState::On, false, {}},
        {"broadcast: off", "FF FD 61 00 61", TrackPowerState::Off, false, {"log.lenz.power_off"}},
        {"emergency stop", "FF FD 81 00 81", TrackPowerState::EmergencyStop, false, {"log.lenz.emergency_stop"}},
        {"service mode", "FF FD 61 02 63", TrackPowerState::Off, false, {"log.lenz.power_off"}},
        {"status 00", "FF FE 62 22 00 40", TrackPowerState::On, true, {"log.lenz.power_on"}},
        {"status 08: service mode", "FF FE 62 22 08 48", TrackPowerState::Off, true, {"log.lenz.power_off"}},
        {"status 02: emergency stop", "FF FE 62 22 02 42", TrackPowerState::EmergencyStop, true,
         {"log.lenz.emergency_stop"}},
        {"status 03: emergency off wins", "FF FE 62 22 03 43", TrackPowerState::Off, true, {"log.lenz.power_off"}},
        {"short-circuit of the Z21 is no Lenz message", "FF FE 61 08 69", TrackPowerState::Off, true, {}},
    };
    (void)logged();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, because the one before may have ended the request.
        in_flight(ExpectStatus{});
        receive(c.bytes);
        EXPECT_EQ(station_.track_power(), c.power);
        EXPECT_EQ(link_.in_flight.has_value(), !c.ends_request);
        EXPECT_EQ(logged(), c.log);
        EXPECT_TRUE(link_.receive_buffer.empty());
    }
    // The last case counts as well, although its message changed nothing.
    EXPECT_EQ(link_.messages_received, std::size(cases));
    EXPECT_EQ(station_.last_received(), clock_.monotonic_now());
}

TEST_F(LenzRecords, StateReadsFillTheFunctionCache) {
    using Groups = std::map<std::pair<std::uint16_t, std::uint8_t>, std::uint8_t>;
    // A = 1 0101 (F0, F3, F1), B = F12..F5 = 1010 0110.
    in_flight(ExpectLocoInfo{3});
    // The first byte is stored whole as group 0. The second is split: A6 gives 6 for group 1, F5
    // to F8, and A for group 2, F9 to F12. The XOR of the four bytes supplies the check byte.
    receive("FF FE E4 13 00 15 A6 " + testing::hex_of({0xE4 ^ 0x13 ^ 0x15 ^ 0xA6}));
    EXPECT_EQ(link_.function_groups, (Groups{{{3, 0}, 0x15}, {{3, 1}, 0x06}, {{3, 2}, 0x0A}}));
    EXPECT_FALSE(link_.in_flight);

    // Refused: what is known stays, what is not counts as off.
    link_.function_groups.erase({3, 1});
    in_flight(ExpectLocoInfo{3});
    receive("FF FE 01 01 00");
    EXPECT_EQ(link_.function_groups, (Groups{{{3, 0}, 0x15}, {{3, 1}, 0x00}, {{3, 2}, 0x0A}}));

    in_flight(ExpectFunctionStatus{1000});
    receive("FF FE E3 52 01 80 30");
    // The two data bytes go to groups 3 and 4 in that order.
    EXPECT_EQ(link_.function_groups.at({1000, 3}), 0x01);
    EXPECT_EQ(link_.function_groups.at({1000, 4}), 0x80);

    // A take-over names the long address with its marker bits.
    receive("FF FD E3 40 C3 E8 " + testing::hex_of({0xE3 ^ 0x40 ^ 0xC3 ^ 0xE8}));
    // C3 E8 without the two top bits is 03 E8, address 1000. Its groups are forgotten, while those
    // of address 3 remain.
    EXPECT_EQ(link_.function_groups, (Groups{{{3, 0}, 0x15}, {{3, 1}, 0x00}, {{3, 2}, 0x0A}}));
}

}  // namespace
}  // namespace ferrovanta::lenz_records_test
