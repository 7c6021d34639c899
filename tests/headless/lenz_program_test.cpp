// ferrovanta-headless driving a Lenz interface that the test plays on a
// pseudo-terminal: the port comes from the hardware configuration, Normal
// mode starts the station.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "stations/lenz/lenz_peer.h"
#include "support/headless_program.h"
#include "support/hex_bytes.h"
#include "support/temp_dir.h"

namespace ferrovanta::lenz_program_test {
namespace {

using nlohmann::json;

TEST(LenzProgram, DrivesTheInterfaceOnTheConfiguredPort) {
    lenz::LenzPeer peer;
    ASSERT_TRUE(peer.ok());
    testing::TempDir data;
    testing::HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());

    const json station = {{"id", "lenz"}, {"kind", "Lenz"}, {"serial_port", peer.path()}, {"xpressnet_address", 3}};
    EXPECT_EQ(program.read("update_hardware_config", json{{"config", {{"command_stations", {station}}}}}.dump()),
              nullptr);
    EXPECT_EQ(program.read("set_execution_mode", R"({"mode":"Normal"})"), nullptr);
    EXPECT_EQ(program.read("set_track_power", R"({"on":true})"), nullptr);
    ASSERT_TRUE(peer.await_request("21 81 A0"));
    EXPECT_EQ(program.read("get_station_details"), json::parse(R"({"lenz":{"kind":"Lenz"}})"));

    // The interface answers: the station comes online and takes its address.
    peer.set_responder([](const std::vector<std::uint8_t>& request) -> std::vector<std::uint8_t> {
        const std::string hex = testing::hex_of(request);
        if (hex == "21 24 05") return testing::bytes_from_hex("FF FE 62 22 00 40");
        if (hex == "F2 01 03 F0") return testing::bytes_from_hex("FF FE F2 01 03 F0");
        // Feedback requests: no module at any address.
        if (request.size() == 4 && request[0] == 0x42) {
            return {0xFF, 0xFE, 0x42, request[1], 0x00, static_cast<std::uint8_t>(0x42 ^ request[1])};
        }
        return {};
    });
    EXPECT_TRUE(program.await("get_station_statuses", json::parse(R"({"lenz":"online"})")));
    EXPECT_TRUE(program.await("get_station_details", json::parse(R"({"lenz":{"kind":"Lenz","interface_address":3}})")));
    EXPECT_TRUE(program.await("get_track_powers", json::parse(R"({"lenz":"on"})")));
}

}  // namespace
}  // namespace ferrovanta::lenz_program_test
