// The program driving an ECoS: the headless host in Normal mode with its
// station configured at a stand-in ECoS on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "project/project.h"
#include "project/shared_project.h"
#include "stations/ecos/ecos_peer.h"
#include "support/in_process_host.h"
#include "support/loopback_http.h"

namespace ferrovanta::ecos_host_test {
namespace {

using testing::Headers;
using testing::LoopbackClient;

// Given to the host at its start and sent back in the header of each post(), so both sides must
// use this one constant.
constexpr const char* kToken = "ecos-token";

class EcosHostTest : public testing::InProcessHostTest {
protected:
    void SetUp() override {
        // The peer picks its port as it starts; the test reads it from port() to write the
        // station's configuration.
        auto peer = ecos::EcosPeer::start();
        ASSERT_TRUE(peer) << peer.error();
        peer_ = std::move(*peer);
        start(kToken);
        // Comes after start(), which has to fill port_ first.
        client_ = std::make_unique<LoopbackClient>(port_);
    }
    void TearDown() override {
        // The base class tears the host down while the peer still exists; the peer goes last.
        InProcessHostTest::TearDown();
        peer_.reset();
    }

    std::string post(const std::string& name, const std::string& body = "{}") {
        const auto reply = client_->request("POST", "/invoke/" + name, body, Headers{{"X-Ferrovanta-Token", kToken}});
        // A wrong status is recorded but does not stop the test; the body is still returned, and
        // the message names the command.
        EXPECT_EQ(reply.status, 200) << name << ": " << reply.body;
        return reply.body;
    }
    SharedProject& project() { return host_->shell().states().state<SharedProject>(); }

    std::unique_ptr<ecos::EcosPeer> peer_;
    std::unique_ptr<LoopbackClient> client_;
};

TEST_F(EcosHostTest, PowersTheTrackAndListsTheLocomotivesTheStationLacks) {
    peer_->set_locomotive_rows(std::vector<std::string>{"1000 addr[3] protocol[DCC28]", "1001 addr[12] protocol[MM14]",
                                                        "1002 addr[99] protocol[DCC128]"});
    {
        // The inner block ends the lock before the first command is posted, so that the commands
        // can take the project themselves.
        auto p = project().lock();
        // Ids follow the order of adding, from 0 for "V 200" to 4 for "Re 460". Addresses 12 and 3
        // are on the station's list, which leaves ids 1, 3 and 4. The two locomotives at address 7
        // test the order by name: "Ae 6/6" comes first despite its higher id. The station's
        // address 99 has no counterpart in the project and must not appear.
        for (auto [name, address] : {std::pair{"V 200", 12}, std::pair{"Köf", 7}, std::pair{"BR 01", 3},
                                     std::pair{"Ae 6/6", 7}, std::pair{"Re 460", 460}}) {
            Locomotive loco;
            loco.name = name;
            loco.address = static_cast<std::uint16_t>(address);
            (void)p->locomotives.add_entity(loco);
        }
    }
    const std::string config = R"({"config":{"command_stations":[{"id":"ecos","kind":"ECoS","host":"127.0.0.1","port":)" +
                               std::to_string(peer_->port()) + "}]}}";
    EXPECT_EQ(post("update_hardware_config", config), "null");
    EXPECT_EQ(post("set_execution_mode", R"({"mode":"Normal"})"), "null");
    EXPECT_EQ(post("set_track_power", R"({"on":true})"), "null");
    EXPECT_TRUE(peer_->await_line("set(1, go)"));

    // Empty while the list has not come; then exactly the project's
    // locomotives it lacks, by address and then by name.
    std::string missing;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ends at the first answer that is not empty. If the deadline passes, "[]" remains and the
    // comparison below fails.
    while ((missing = post("get_missing_locomotives")) == "[]" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(missing, R"([{"id":3,"name":"Ae 6/6","address":7},{"id":1,"name":"Köf","address":7},)"
                       R"({"id":4,"name":"Re 460","address":460}])");
    EXPECT_EQ(post("get_station_statuses"), R"({"ecos":"online"})");
}

}  // namespace
}  // namespace ferrovanta::ecos_host_test
