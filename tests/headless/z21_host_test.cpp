// A project in Normal mode driving a stand-in Z21 on loopback, through the
// headless host's commands.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "stations/z21/z21_peer.h"
#include "support/hex_bytes.h"
#include "support/in_process_host.h"
#include "support/loopback_http.h"

namespace ferrovanta::z21_host_test {
namespace {

using namespace std::chrono_literals;
using testing::bytes_from_hex;
using testing::Headers;
using testing::HttpReply;
using testing::LoopbackClient;

constexpr const char* kToken = "z21-token";

class Z21HostTest : public testing::InProcessHostTest {
protected:
    void SetUp() override {
        auto peer = z21::Z21Peer::start();
        ASSERT_TRUE(peer) << peer.error();
        peer_ = std::move(*peer);
        start(kToken);
        client_ = std::make_unique<LoopbackClient>(port_);
    }

    // Drops the HTTP status and returns the body alone. A command that succeeds without a result
    // answers "null".
    std::string post(const std::string& name, const std::string& body = "{}") {
        return client_->request("POST", "/invoke/" + name, body, Headers{{"X-Ferrovanta-Token", kToken}}).body;
    }
    // Asks again until the answer is `expected`, for at most 20 s.
    bool await_answer(const std::string& name, const std::string& expected) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (post(name) != expected) {
            // Tested after a wrong answer, so at least one request is made before giving up.
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    std::unique_ptr<z21::Z21Peer> peer_;
    std::unique_ptr<LoopbackClient> client_;
};

TEST_F(Z21HostTest, NormalModeDrivesTheConfiguredZ21) {
    const std::string station = R"({"id":"z21","kind":"Z21","host":"127.0.0.1","port":)" +
                                std::to_string(peer_->port()) + "}";
    ASSERT_EQ(post("update_hardware_config", R"({"config":{"command_stations":[)" + station + "]}}"), "null");
    ASSERT_EQ(post("set_execution_mode", R"({"mode":"Normal"})"), "null");
    EXPECT_EQ(post("get_station_statuses"), R"({"z21":"connecting"})");
    EXPECT_EQ(post("get_track_powers"), "{}");

    // The stand-in answers the polls: online, with the power off.
    peer_->answer_status(0x02);
    EXPECT_TRUE(await_answer("get_station_statuses", R"({"z21":"online"})"));
    EXPECT_TRUE(await_answer("get_track_powers", R"({"z21":"off"})"));

    EXPECT_EQ(post("set_track_power", R"({"on":true})"), "null");
    // The first byte is the length, 7, and the last is the XOR of the two before it: 0x21 ^ 0x81 =
    // 0xA0.
    EXPECT_TRUE(peer_->await_datagram(bytes_from_hex("07 00 40 00 21 81 A0")));

    // The prepared "off" status is withdrawn first. Otherwise a later poll could set the power
    // back to off before the "on" message is seen.
    peer_->answer_status(std::nullopt);
    ASSERT_TRUE(peer_->send(bytes_from_hex("07 00 40 00 61 01 60")));
    EXPECT_TRUE(await_answer("get_track_powers", R"({"z21":"on"})"));

    // Back to Simulation: the station logs off.
    ASSERT_EQ(post("set_execution_mode", R"({"mode":"Simulation"})"), "null");
    EXPECT_TRUE(peer_->await_datagram(bytes_from_hex("04 00 30 00")));
    // Simulation lists no stations, though the configuration still names one.
    EXPECT_EQ(post("get_station_statuses"), "{}");
}

}  // namespace
}  // namespace ferrovanta::z21_host_test
