// The Lenz station's side: what each order logs and queues, and its queries.
// The worker waits at its gate throughout, so the queues hold exactly what
// the orders put there.
#include <gtest/gtest.h>

#include "logger/logger.h"
#include "stations/lenz/lenz_messages.h"
#include "stations/lenz/lenz_station.h"
#include "support/hex_bytes.h"
#include "support/manual_clock.h"

namespace ferrovanta::lenz_station_test {
namespace {

using namespace std::chrono_literals;
using lenz::LenzCommandStation;
using lenz::LenzOrder;
using lenz::LenzQueues;
using testing::hex_of;

// The station is built through StationKinds and then driven by direct calls. Tests compare two
// views of it: queued() for what would go out and last_log() for what was recorded.
class LenzStationSide : public ::testing::Test {
protected:
    void SetUp() override {
        // The gate stays shut, so this opener's error never comes into play.
        kinds_.add(StationKind::Lenz, lenz::lenz_station_builder([](const std::string&) -> lenz::LenzOpener {
                       return [] { return Err("unused"); };
                   }));
        // The configured interface address is 3; the tests later report 5, so the two cannot be
        // confused.
        auto built = kinds_.build({"yard", LenzStation{"/dev/ttyUSB0", 3}});
        ASSERT_TRUE(built && *built);
        station_ = std::move(*built);
        lenz_ = dynamic_cast<LenzCommandStation*>(station_.get());
        ASSERT_NE(lenz_, nullptr);
    }

    // The priority queue, each order shown as its bytes, "F<index>/<address>
    // <value>" for a function order.
    std::vector<std::string> queued() {
        // Reading also empties the priority queue, so each call shows only the orders given since
        // the call before.
        return lenz_->station().with_queues([](LenzQueues& q) {
            std::vector<std::string> out;
            for (const LenzOrder& order : q.priority) {
                if (const auto* send = std::get_if<lenz::Send>(&order)) {
                    EXPECT_EQ(send->expectation, lenz::ReplyExpectation(lenz::ExpectNothing{}));
                    out.push_back(hex_of(send->message));
                } else if (const auto* f = std::get_if<lenz::SetFunction>(&order)) {
                    // A function order is queued unencoded, because its message carries the state
                    // of a whole function group, which the worker may first have to read.
                    out.push_back("F" + std::to_string(f->index) + "/" + std::to_string(f->address) + " " +
                                  std::string(function_value_name(f->value)));
                }
            }
            q.priority.clear();
            return out;
        });
    }

    // The last `n` log entries as "key {name=value, ...}".
    std::vector<std::string> last_log(std::size_t n) const {
        const auto log = lenz_->station().log->history();
        std::vector<std::string> out;
        // With 12 entries and n = 10 this starts at 2. With fewer than n it starts at 0, as the
        // unsigned subtraction would otherwise wrap around.
        for (std::size_t i = log.size() >= n ? log.size() - n : 0; i < log.size(); ++i) {
            std::string line = log[i].key + " {";
            bool first = true;
            for (const auto& [k, v] : log[i].params) {
                line += (first ? "" : ", ") + k + "=" + v;
                first = false;
            }
            EXPECT_EQ(log[i].source, "Lenz");
            EXPECT_EQ(log[i].severity, Severity::Info);
            out.push_back(line + "}");
        }
        return out;
    }

    // The clock comes before kinds_, which is constructed from it, and station_ comes after both
    // so that it is destroyed first.
    testing::ManualClock clock_;
    StationKinds kinds_{clock_};
    std::unique_ptr<DriverStation> station_;
    // Points into the object station_ owns and is valid only as long as that lives.
    LenzCommandStation* lenz_ = nullptr;
};

TEST_F(LenzStationSide, OrdersAreLoggedThenQueuedByteExact) {
    // 0x45 is speed 69; forward sets the top bit, giving C5. The last byte is the XOR of the
    // others: E4 ^ 13 ^ 00 ^ 03 ^ C5 = 31.
    lenz_->drive_locomotive(3, 0x45, DriveDirection::Forward, 128);
    // Addresses from 100 up carry the two top bits: 1000 is 0x03E8 and goes out as C3 E8, while 99
    // below stays 00 63.
    lenz_->drive_locomotive(1000, 0, DriveDirection::Reverse, 28);
    lenz_->drive_locomotive(99, 5, DriveDirection::Forward, 14);
    // Only seven bits are left for the speed, so 255 in reverse goes out as 7F, while the log
    // keeps the 255 that was ordered.
    lenz_->drive_locomotive(100, 0xFF, DriveDirection::Reverse, 128);
    lenz_->set_power(PowerOrder::On);
    lenz_->set_power(PowerOrder::Off);
    lenz_->set_turnout(1, 0, TurnoutOrder::Activate);
    // Turnouts count from 0 on the line: 1024 becomes 1023, which is group 255 (FF) and place 3.
    // The last data byte is 80 + 3 * 2 + output 1 = 87; activating would add 08. The log counts
    // outputs from 1, so output 1 shows as 2.
    lenz_->set_turnout(1024, 1, TurnoutOrder::Deactivate);
    lenz_->set_function(3, 0, FunctionValue::On);
    // F29 is queued like the others; it is the worker that turns it down as unsupported.
    lenz_->set_function(3, 29, FunctionValue::Toggle);
    EXPECT_EQ(queued(), (std::vector<std::string>{"E4 13 00 03 C5 31", "E4 12 C3 E8 00 DD", "E4 10 00 63 85 12",
                                                   "E4 13 C0 64 7F 2C", "21 81 A0", "21 80 A1", "52 00 88 DA",
                                                   "52 FF 87 2A", "F0/3 On", "F29/3 Toggle"}));
    EXPECT_EQ(last_log(10),
              (std::vector<std::string>{
                  "log.lenz.loco_drive {address=3, direction=FWD, speed=69}",
                  "log.lenz.loco_drive {address=1000, direction=REV, speed=0}",
                  "log.lenz.loco_drive {address=99, direction=FWD, speed=5}",
                  "log.lenz.loco_drive {address=100, direction=REV, speed=255}",
                  "log.lenz.track_power {state=ON}",
                  "log.lenz.track_power {state=OFF}",
                  "log.lenz.set_turnout {activate=ACTIVATE, address=1, output=1}",
                  "log.lenz.set_turnout {activate=DEACTIVATE, address=1024, output=2}",
                  "log.lenz.loco_function {address=3, index=0, value=On}",
                  "log.lenz.loco_function {address=3, index=29, value=Toggle}",
              }));
}

TEST_F(LenzStationSide, AddressesOutOfRangeAreLoggedAndNotQueued) {
    lenz_->set_turnout(0, 0, TurnoutOrder::Activate);
    lenz_->set_turnout(1025, 0, TurnoutOrder::Activate);
    // Beyond DCC's 10239 the address bytes would name another locomotive.
    lenz_->drive_locomotive(10240, 1, DriveDirection::Forward, 128);
    // 0xC003 already has the two bits that mark a long address, so unchecked it would go out as C0
    // 03, the long form of address 3.
    lenz_->drive_locomotive(0xC003, 1, DriveDirection::Forward, 128);
    // 16384 is 0x4000, the first number that does not fit the 14 bits of a long address.
    lenz_->set_function(16384, 1, FunctionValue::On);
    EXPECT_TRUE(queued().empty());
    // Five orders were given, so the first of the last five entries belongs to the turnout at
    // address 0.
    EXPECT_EQ(last_log(5)[0], "log.lenz.set_turnout {activate=ACTIVATE, address=0, output=1}");
    EXPECT_EQ(last_log(1)[0], "log.lenz.loco_function {address=16384, index=1, value=On}");

    // The highest address still allowed: 10239 is 0x27FF, which becomes E7 FF with the two top
    // bits set.
    lenz_->drive_locomotive(10239, 1, DriveDirection::Forward, 128);
    EXPECT_EQ(queued(), std::vector<std::string>{"E4 13 E7 FF 81 " + hex_of({0xE4 ^ 0x13 ^ 0xE7 ^ 0xFF ^ 0x81})});
}

TEST_F(LenzStationSide, OfflineDropsOrdersAndTheQueriesFollowTheStatus) {
    using Addresses = std::map<std::string, std::optional<std::uint8_t>>;
    EXPECT_EQ(lenz_->max_accessory_address(), 1024);
    EXPECT_EQ(lenz_->known_locomotive_addresses(), std::nullopt);
    // The configured 3 is not reported; the query gives only what the interface itself has said,
    // and that is nothing yet.
    EXPECT_EQ(lenz_->interface_addresses(), (Addresses{{"yard", std::nullopt}}));
    EXPECT_TRUE(lenz_->track_powers().empty());

    // Connecting: the order waits for the port.
    lenz_->set_power(PowerOrder::On);
    EXPECT_EQ(queued(), std::vector<std::string>{"21 81 A0"});

    // Heard from, with power and address known: Online.
    auto& state = lenz_->station();
    state.mark_received();
    // The worker does not run, so the test puts in by hand what it would have learned from the
    // interface.
    state.set_interface_address(5);
    (void)state.exchange_track_power(TrackPowerState::EmergencyStop);
    EXPECT_EQ(lenz_->interface_addresses(), (Addresses{{"yard", 5}}));
    EXPECT_EQ(lenz_->track_powers(), (std::map<std::string, TrackPowerState>{{"yard", TrackPowerState::EmergencyStop}}));

    // Time moves only through this call, so the silence is exactly 3000 ms, and reaching the limit
    // already counts as Offline.
    clock_.advance(3000ms);
    EXPECT_EQ(lenz_->station_statuses(), (std::map<std::string, ConnectionStatus>{{"yard", ConnectionStatus::Offline}}));
    // The address 5 and the power state set above are withheld while Offline, though the station's
    // name stays in the address map.
    EXPECT_EQ(lenz_->interface_addresses(), (Addresses{{"yard", std::nullopt}}));
    EXPECT_TRUE(lenz_->track_powers().empty());
    lenz_->set_power(PowerOrder::On);
    lenz_->drive_locomotive(3, 1, DriveDirection::Forward, 28);
    lenz_->set_function(3, 1, FunctionValue::On);
    EXPECT_TRUE(queued().empty());
    // A dropped order is still logged, since logging comes before the decision to queue.
    EXPECT_EQ(last_log(1)[0], "log.lenz.loco_function {address=3, index=1, value=On}");

    // Lost for good, even when the station answers again a moment later.
    state.mark_received();
    EXPECT_TRUE(queued().empty());
}

}  // namespace
}  // namespace ferrovanta::lenz_station_test
