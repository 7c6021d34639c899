// The station queries and the power order through the dispatcher, against a
// station that answers with values set here.
#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "commands/stations.h"
#include "project/shared_project.h"
#include "shell/fake_shell.h"
#include "shell/task_runtime.h"
#include "support/recording_station.h"

namespace ferrovanta::station_commands_test {
namespace {

// The fixture puts a station with fixed answers behind a default project of three locomotives, so
// each reply can be worked out from the values set here. Commands go through the dispatcher by
// name, and station_ lets a test see what reached the station after the project has taken
// ownership of it.
class StationCommandsTest : public ::testing::Test {
protected:
    StationCommandsTest() {
        register_station_commands(dispatcher_);
        Project p = create_default_project();
        for (auto [name, address] : {std::pair{"V 200", 12}, std::pair{"BR 01", 3}, std::pair{"Köf", 7}}) {
            Locomotive loco;
            loco.name = name;
            loco.address = static_cast<std::uint16_t>(address);
            (void)p.locomotives.add_entity(loco);
        }
        auto station = std::make_unique<testing::FixedStation>();
        // The plain pointer is taken before ownership moves into the project. The move does not
        // relocate the station, so station_ stays valid as long as the project keeps it.
        station_ = station.get();
        station_->statuses = {{"z21", ConnectionStatus::Offline}, {"lenz", ConnectionStatus::Online}};
        station_->powers = {{"lenz", TrackPowerState::ShortCircuit}};
        station_->addresses = {{"yard", std::nullopt}, {"lenz", 5}};
        // Address 7 belongs to one of the locomotives above, which is therefore not missing.
        // Address 99 belongs to none of them and must not show up in any reply.
        station_->known = std::set<std::uint16_t>{7, 99};
        p.command_station = std::move(station);
        shell_.states().manage(std::make_shared<SharedProject>(std::move(p)));
    }

    std::pair<bool, std::string> call(std::string_view name, std::string args = "{}") {
        std::pair<bool, std::string> reply;
        // The callback writes to a local by reference, so this helper only suits commands that
        // answer before invoke returns.
        EXPECT_TRUE(dispatcher_.invoke(name, std::move(args), [&](bool ok, std::string value) {
            reply = {ok, std::move(value)};
        }));
        return reply;
    }

    FakeShell shell_;
    TaskRuntime runtime_{1, 1};
    CommandDispatcher dispatcher_{shell_, runtime_};
    testing::FixedStation* station_ = nullptr;
};

TEST_F(StationCommandsTest, RepliesWhatTheStationReportsInTheShapesThePageStores) {
    using Reply = std::pair<bool, std::string>;
    EXPECT_EQ(call("get_station_statuses"), (Reply{true, R"({"lenz":"online","z21":"offline"})"}));
    EXPECT_EQ(call("get_track_powers"), (Reply{true, R"({"lenz":"short-circuit"})"}));
    // A station without an interface address leaves the key out of its object instead of sending
    // null.
    EXPECT_EQ(call("get_station_details"),
              (Reply{true, R"({"lenz":{"kind":"Lenz","interface_address":5},"yard":{"kind":"Lenz"}})"}));
    // Addresses 12 and 3 are not among the known ones. BR 01 comes first although V 200 was added
    // before it, so the reply does not follow the order of ids.
    EXPECT_EQ(call("get_missing_locomotives"),
              (Reply{true, R"([{"id":1,"name":"BR 01","address":3},{"id":0,"name":"V 200","address":12}])"}));
    EXPECT_EQ(call("get_hardware_config"),
              (Reply{true, R"({"command_stations":[{"id":"z21","kind":"Z21","host":"192.168.0.111","port":21105}]})"}));
}

TEST_F(StationCommandsTest, SetTrackPowerPassesEitherOrderOnAndNeedsABoolean) {
    EXPECT_EQ(call("set_track_power", R"({"on":true})"), (std::pair<bool, std::string>{true, "null"}));
    EXPECT_EQ(call("set_track_power", R"({"on":false})"), (std::pair<bool, std::string>{true, "null"}));
    EXPECT_FALSE(call("set_track_power", R"({"on":1})").first);
    EXPECT_FALSE(call("set_track_power", R"({"on":null})").first);
    // Exactly two orders shows that the calls with 1 and null were refused before they reached the
    // station, not converted to a boolean.
    EXPECT_EQ(station_->power_orders, (std::vector<PowerOrder>{PowerOrder::On, PowerOrder::Off}));
}

}  // namespace
}  // namespace ferrovanta::station_commands_test
