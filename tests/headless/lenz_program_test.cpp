// ferrovanta-headless driving a Lenz interface that the test plays on a
// pseudo-terminal: the port comes from the hardware configuration, Normal
// mode starts the station.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/headless_child.h"
#include "support/hex_bytes.h"
#include "stations/lenz/lenz_peer.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"

namespace ferrovanta {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class HeadlessProgram {
public:
    explicit HeadlessProgram(const std::filesystem::path& data_dir) {
        auto child = testing::spawn_headless_program(data_dir);
        pid_ = child.pid;
        auto address = testing::parse_ready_line(child.ready_line);
        if (!address) return;
        token_ = address->token;
        client_ = std::make_unique<testing::LoopbackClient>(address->port);
    }
    ~HeadlessProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return client_ != nullptr; }
    json invoke(const std::string& command, const std::string& args = "{}") {
        auto reply = client_->request("POST", "/invoke/" + command, args, {{"X-Ferrovanta-Token", token_}});
        return json::parse(reply.body, nullptr, false);
    }
    // Asks `command` until it answers `expected` (really, up to 30 s).
    bool await(const std::string& command, const json& expected) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            if (invoke(command) == expected) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    std::string token_;
    std::unique_ptr<testing::LoopbackClient> client_;
};

TEST(LenzProgram, DrivesTheInterfaceOnTheConfiguredPort) {
    lenz::LenzPeer peer;
    ASSERT_TRUE(peer.ok());
    testing::TempDir data;
    HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());

    const json station = {{"id", "lenz"}, {"kind", "Lenz"}, {"serial_port", peer.path()}, {"xpressnet_address", 3}};
    EXPECT_EQ(program.invoke("update_hardware_config", json{{"config", {{"command_stations", {station}}}}}.dump()),
              nullptr);
    EXPECT_EQ(program.invoke("set_execution_mode", R"({"mode":"Normal"})"), nullptr);
    EXPECT_EQ(program.invoke("set_track_power", R"({"on":true})"), nullptr);
    ASSERT_TRUE(peer.await_request("21 81 A0"));
    EXPECT_EQ(program.invoke("get_station_details"), json::parse(R"({"lenz":{"kind":"Lenz"}})"));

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
}  // namespace ferrovanta
