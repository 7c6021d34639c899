// The hardware configuration and the station queries through the headless
// host, on the program's own start-up (a new project in Simulation).
#include <gtest/gtest.h>

#include "project/project.h"
#include "project/shared_project.h"
#include "support/headless_program.h"
#include "support/in_process_host.h"
#include "support/loopback_http.h"

namespace ferrovanta::hardware_host_test {
namespace {

using testing::Headers;
using testing::HttpReply;
using testing::LoopbackClient;

constexpr const char* kToken = "hardware-token";
// Replies are compared with this as text, so the key order id, kind, host, port matters as much as
// the values.
constexpr const char* kDefault =
    R"({"command_stations":[{"id":"z21","kind":"Z21","host":"192.168.0.111","port":21105}]})";

// SetUp starts the host, but client_ stays empty until the test creates it from port_. The helpers
// post() and update() dereference it, so each test does that first.
class HardwareHostTest : public testing::InProcessHostTest {
protected:
    void SetUp() override { start(kToken); }

    HttpReply post(const std::string& name, const std::string& body = "{}") {
        return client_->request("POST", "/invoke/" + name, body, Headers{{"X-Ferrovanta-Token", kToken}});
    }
    // Wraps bare station items in the full argument object. An empty string gives an empty
    // command_stations array, which is how the "no station" case is sent.
    HttpReply update(const std::string& stations) {
        return post("update_hardware_config", R"({"config":{"command_stations":[)" + stations + "]}}");
    }
    // The temporary from lock() lives to the end of the expression, so the size is read under the
    // lock and returned as a plain number.
    std::size_t undo_steps() { return project().lock()->undo_stack.size(); }
    // The pointer outlives the lock, so the tests only compare it and never read through it. An
    // equal pointer before and after a command means the station object was not replaced.
    const CommandStation* station() { return project().lock()->command_station.get(); }
    SharedProject& project() { return host_->shell().states().state<SharedProject>(); }
    // Without a menu or an undo item the result is empty, so a comparison fails instead of reading
    // through null. The label is copied out before the local menu is destroyed.
    std::string undo_label() {
        const auto menu = host_->shell().menu();
        const MenuItem* undo = menu ? find_menu_item(*menu, "undo") : nullptr;
        return undo ? undo->label : "";
    }

    std::unique_ptr<LoopbackClient> client_;
};

// Both arguments go in unescaped, and params must already be JSON: "{}" stays an object and is not
// quoted.
std::string refusal(const char* key, const char* params) {
    return std::string(R"({"key":")") + key + R"(","params":)" + params + "}";
}

TEST_F(HardwareHostTest, RefusesWhatDoesNotValidateOrReadAndChangesNothing) {
    client_ = std::make_unique<LoopbackClient>(port_);
    const std::string z21_a = R"({"id":"a","kind":"Z21","host":"10.0.0.2","port":21105})";
    struct Case {
        const char* name;
        std::string args;  // the "command_stations" items, or a whole argument object when it starts with {"
        std::string reply;
    };
    // Two kinds of refusal are covered. Port 0 fits a u16, so it is read and then refused by
    // validation with a key and params. Port 65536 or -1 does not fit, so reading the arguments
    // already fails and the reply is a plain JSON string. Numbers in params come back as strings,
    // and text keeps its blanks.
    const Case cases[] = {
        {"no station", "", refusal("hardware.error.no_station", "{}")},
        {"same id twice", z21_a + "," + R"({"id":"a","kind":"ECoS","host":"10.0.0.3","port":15471})",
         refusal("hardware.error.duplicate_id", R"({"id":"a"})")},
        {"leading blank in host", R"({"id":"a","kind":"Z21","host":" 10.0.0.2","port":21105})",
         refusal("hardware.error.invalid_host", R"({"host":" 10.0.0.2"})")},
        {"blank inside host", R"({"id":"a","kind":"ECoS","host":"my ecos","port":15471})",
         refusal("hardware.error.invalid_host", R"({"host":"my ecos"})")},
        {"empty host", R"({"id":"a","kind":"Z21","host":"","port":21105})",
         refusal("hardware.error.invalid_host", R"({"host":""})")},
        {"port 0", R"({"id":"a","kind":"Z21","host":"10.0.0.2","port":0})",
         refusal("hardware.error.invalid_port", R"({"port":"0"})")},
        {"address 0", R"({"id":"l","kind":"Lenz","serial_port":"/dev/ttyUSB0","xpressnet_address":0})",
         refusal("hardware.error.invalid_xpressnet_address", R"({"address":"0"})")},
        {"address 32", R"({"id":"l","kind":"Lenz","serial_port":"/dev/ttyUSB0","xpressnet_address":32})",
         refusal("hardware.error.invalid_xpressnet_address", R"({"address":"32"})")},
        {"blank before serial port", R"({"id":"l","kind":"Lenz","serial_port":" /dev/ttyUSB0"})",
         refusal("hardware.error.invalid_serial_port", R"({"port":" /dev/ttyUSB0"})")},
        {"blank after serial port", R"({"id":"l","kind":"Lenz","serial_port":"/dev/ttyUSB0 "})",
         refusal("hardware.error.invalid_serial_port", R"({"port":"/dev/ttyUSB0 "})")},
        {"blank serial port", R"({"id":"l","kind":"Lenz","serial_port":"  "})",
         refusal("hardware.error.invalid_serial_port", R"({"port":"  "})")},
        {"invalid second station", z21_a + "," + R"({"id":"b","kind":"Z21","host":"10.0.0.3","port":0})",
         refusal("hardware.error.invalid_port", R"({"port":"0"})")},
        {"port 65536", R"({"id":"a","kind":"Z21","host":"10.0.0.2","port":65536})",
         R"("invalid args `config` for command `update_hardware_config`: invalid value: integer `65536`, expected u16")"},
        {"port -1", R"({"id":"a","kind":"Z21","host":"10.0.0.2","port":-1})",
         R"("invalid args `config` for command `update_hardware_config`: invalid value: integer `-1`, expected u16")"},
        {"no config", R"({"config_":{}})",
         R"("invalid args `config` for command `update_hardware_config`: command update_hardware_config missing required key config")"},
    };
    const CommandStation* before = station();
    // All cases run against the same host with no reset between them, so the checks after the loop
    // cover every refusal together.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Station items begin with {"id", so this prefix matches only the case that brings its own
        // argument object.
        const HttpReply r = c.args.starts_with("{\"config_") ? post("update_hardware_config", c.args) : update(c.args);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, c.reply);
    }
    EXPECT_EQ(post("get_hardware_config").body, kDefault);
    EXPECT_EQ(undo_steps(), 0u);
    EXPECT_EQ(station(), before);
    EXPECT_EQ(host_->shell().title(), "Ferrovanta - Untitled");
}

TEST_F(HardwareHostTest, AChangeIsStoredPushedAndUndoneAndTheSameConfigurationIsIgnored) {
    client_ = std::make_unique<LoopbackClient>(port_);
    // The stream is opened before the first change, so that the push of that change cannot be
    // missed.
    testing::EventStreamClient events(port_, kToken);
    ASSERT_EQ(events.status(), 200);

    // {} is the default, which the new project already has: nothing happens.
    const CommandStation* before = station();
    EXPECT_EQ(post("update_hardware_config", R"({"config":{}})").body, "null");
    EXPECT_EQ(post("update_hardware_config", std::string(R"({"config":)") + kDefault + "}").body, "null");
    EXPECT_EQ(undo_steps(), 0u);
    EXPECT_EQ(station(), before);
    EXPECT_EQ(host_->shell().title(), "Ferrovanta - Untitled");

    // Ids differing in case are different; a Lenz without address, or with
    // 31, and a blank inside a port name are all fine.
    const std::string changed =
        R"({"id":"Lenz","kind":"Lenz","serial_port":"/dev/my port"},)"
        R"({"id":"lenz","kind":"Lenz","serial_port":"/dev/ttyUSB1","xpressnet_address":31})";
    EXPECT_EQ(update(changed).body, "null");
    // The first station must come back without an xpressnet_address: the absent value is not
    // filled in or sent as null.
    EXPECT_EQ(post("get_hardware_config").body, "{\"command_stations\":[" + changed + "]}");
    EXPECT_EQ(undo_steps(), 1u);
    EXPECT_EQ(host_->shell().title(), "Ferrovanta - Untitled*");
    EXPECT_EQ(undo_label(), "Undo Update Command Station");
    // Other events share the stream, so the loop skips them, including project updates that come
    // from the execution step. The assertion inside ends the test on a timeout, before the loop
    // condition reads an empty optional.
    std::optional<testing::StreamEvent> e;
    do {
        e = events.next(10000);
        ASSERT_TRUE(e.has_value());
    } while (e->name != "project-update" || testing::from_execution_step(*e));
    EXPECT_EQ(e->data,
              R"({"path":"hardware","value":{"command_stations":[)"
              R"({"id":"Lenz","kind":"Lenz","serial_port":"/dev/my port"},)"
              R"({"id":"lenz","kind":"Lenz","serial_port":"/dev/ttyUSB1","xpressnet_address":31}]}})");

    // Again the same: no undo step, no push.
    EXPECT_EQ(update(changed).body, "null");
    EXPECT_EQ(undo_steps(), 1u);

    EXPECT_EQ(post("undo").body, "true");
    EXPECT_EQ(post("get_hardware_config").body, kDefault);

    // {} stores the default when it differs from what is stored.
    EXPECT_EQ(post("redo").body, "true");
    EXPECT_EQ(post("update_hardware_config", R"({"config":{}})").body, "null");
    EXPECT_EQ(post("get_hardware_config").body, kDefault);
    // The undo took the count from 1 to 0, the redo brought it back to 1, and storing the default
    // added the second step.
    EXPECT_EQ(undo_steps(), 2u);

    // The next "hardware" push is that of {}: sending the stored
    // configuration again pushed nothing.
    do {
        // This filter goes by path, so project updates for other parts are passed over. Had the
        // repeated configuration been pushed, the two Lenz stations would turn up here and fail
        // the comparison below.
        e = events.next(10000);
        ASSERT_TRUE(e.has_value());
    } while (e->name != "project-update" || !e->data.starts_with(R"({"path":"hardware")"));
    // The pushed value has its keys in alphabetical order, host before id, so kDefault cannot be
    // reused for this text comparison.
    EXPECT_EQ(e->data, std::string(R"({"path":"hardware","value":)") +
                           R"({"command_stations":[{"host":"192.168.0.111","id":"z21","kind":"Z21","port":21105}]}})");
}

TEST_F(HardwareHostTest, InSimulationTheStationQueriesAreEmptyAndPowerChangesNothing) {
    client_ = std::make_unique<LoopbackClient>(port_);
    EXPECT_EQ(post("get_station_statuses").body, "{}");
    EXPECT_EQ(post("get_track_powers").body, "{}");
    EXPECT_EQ(post("get_station_details").body, "{}");
    EXPECT_EQ(post("get_missing_locomotives").body, "[]");
    const CommandStation* before = station();
    EXPECT_EQ(post("set_track_power", R"({"on":true})").body, "null");
    EXPECT_EQ(post("set_track_power", R"({"on":false})").body, "null");
    // Both power commands are accepted with null, yet the station object stays the same and the
    // title gets no asterisk, so the project does not count as changed.
    EXPECT_EQ(station(), before);
    EXPECT_EQ(host_->shell().title(), "Ferrovanta - Untitled");
    // The default body "{}" is a valid object without the key, which tests the missing argument
    // rather than unreadable JSON.
    const HttpReply missing = post("set_track_power");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body,
              R"("invalid args `on` for command `set_track_power`: command set_track_power missing required key on")");
    EXPECT_EQ(post("set_track_power", R"({"on":"yes"})").status, 400);
    const HttpReply ports = post("list_serial_ports");
    EXPECT_EQ(ports.status, 200);
    // The ports depend on the machine running the test, so only the start of a JSON array is
    // checked, and the body is printed on failure.
    EXPECT_TRUE(ports.body.starts_with("[")) << ports.body;
}

}  // namespace
}  // namespace ferrovanta::hardware_host_test
