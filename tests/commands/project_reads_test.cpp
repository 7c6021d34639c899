// The reads of the project through the dispatcher, on a small layout built
// here: the query and catalogue commands, the trains and travel lists of the page's
// full read, the log history and the missing project state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/dispatch_fixture.h"
#include "commands/dispatcher.h"
#include "json/reader.h"
#include "json/value.h"
#include "logger/logger.h"
#include "network/connectivity.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "shell/fake_shell.h"
#include "shell/task_runtime.h"
#include "support/page_reads.h"

namespace ferrovanta::project_reads_test {
namespace {

using Reply = testing::DispatchReply;
using testing::invalid;

// The id also sets the place, so tracks do not share a position: track 7 lies at (70, 0.5) and
// track 15 at (150, 0.5).
TrackInstance track(std::uint32_t id, std::string reference) {
    TrackInstance t;
    t.id = TrackID{id};
    t.vendor = Vendor::Generic;
    t.reference = std::move(reference);
    t.definition = 11;
    t.position = Point{id * 10.0, 0.5};
    return t;
}

// Tracks filed out of order (7, 2, 15), two linked ends, a block with a
// sensor, an actuator, a level, a speed limit and two locomotives that no
// train holds.
Project small_layout() {
    // The replies expected further down are written out from the values set here, so a changed id,
    // name or port has to be changed in those tables too.
    Project p = create_default_project();
    reload_track_catalog(p);
    // Two of the three tracks share the reference "001", so a reference does not identify a track
    // here; the tests tell them apart by id.
    for (auto [id, ref] : {std::pair{7u, "001"}, std::pair{2u, "020"}, std::pair{15u, "001"}}) {
        (void)p.infra.tracks.insert_entity(TrackID{id}, track(id, ref));
    }
    // Entities inserted under a chosen id come with a next id set by hand, one past the highest in
    // use: 16 after track 15, and 5 after connection 4 below.
    p.infra.tracks.set_next_id(16);
    (void)p.infra.connectivities.insert_entity(
        4, Connectivity{4, PortReference{TrackID{7}, PortID{101}}, PortReference{TrackID{2}, PortID{202}}});
    (void)p.infra.connectivities.insert_entity(
        1, Connectivity{1, PortReference{TrackID{2}, PortID{203}}, PortReference{TrackID{15}, PortID{301}}});
    p.infra.connectivities.set_next_id(5);
    // Runs after both connections are in, because the links are worked out from them. Two
    // connections give the four pairs that get_all_connections replies, one for each direction,
    // sorted by their first end: 2/202, 2/203, 7/101, 15/301.
    rebuild_port_links(p.infra);
    Block block;
    block.name = "Platform 1";
    block.from = PortReference{TrackID{7}, PortID{100}};
    block.to = PortReference{TrackID{15}, PortID{302}};
    (void)p.infra.blocks.add_entity(block);
    Sensor sensor;
    sensor.address = SensorAddress{SensorBus::Zeno, 3, 4};
    // The block added just before received id 0, the first one handed out, and the sensor refers
    // to it by that number. Adding another block ahead of it would break this reference.
    sensor.block_id = BlockID{0};
    (void)p.infra.sensors.add_entity(sensor);
    Actuator actuator;
    actuator.track_id = TrackID{2};
    actuator.role = "Motor";
    actuator.label = "Motor 2/Motor";
    actuator.state = "Straight";
    (void)p.infra.actuators.add_entity(actuator);
    (void)p.infra.levels.add_entity(Level{0, "Upper", 80.0});
    p.infra.speed_limits.tracks[TrackID{15}] = 120.0;
    // Filled in by hand, with 15 before 7. The reply must list "7" before "15", which is the order
    // of the numbers; sorted as text, "15" would come first.
    p.infra.derived.track_to_block[TrackID{15}] = BlockID{0};
    p.infra.derived.track_to_block[TrackID{7}] = BlockID{0};
    // Both locomotives use address 3, and still they are separate entities with the ids 0 and 1,
    // which get_locomotives lists as [0,1].
    for (const char* name : {"BR 01", "V 200"}) {
        Locomotive loco;
        loco.name = name;
        loco.address = 3;
        (void)p.locomotives.add_entity(loco);
    }
    return p;
}

// Registers the page's commands but files no project, so that one test can see what happens
// without it. A test that reads the layout calls manage_project() first.
class ProjectReadsTest : public testing::DispatchFixture {
protected:
    ProjectReadsTest() { register_page_commands(dispatcher_); }

    void manage_project() { shell_.states().manage(std::make_shared<SharedProject>(small_layout())); }
};

// One table covers the plain reads: the found, the absent and the malformed id, and the empty form
// of each kind of list. An unknown track such as 8 is a successful null, while -7 cannot be a u32
// and is an error.
TEST_F(ProjectReadsTest, QueriesReplyTheProjectInAscendingIdOrder) {
    manage_project();
    struct Case {
        const char* command;
        const char* args;
        bool ok;
        std::string value;  // a prefix when `prefix` is set
        bool prefix = false;
    };
    // Values are compared as raw reply text, so key order and number form count: the altitude must
    // read 80.0 and the speed limit 120.0. Rows marked as a prefix pin only the leading fields of
    // a longer object.
    const Case cases[] = {
        {"get_tracks", "{}", true, "[2,7,15]"},
        {"get_track", R"({"id":7})", true, R"({"id":7,"vendor":"Generic","reference":"001","definition":11,)", true},
        {"get_track", R"({"id":8})", true, "null"},
        {"get_track", R"({"id":-7})", false, invalid("id", "get_track", "invalid value: integer `-7`, expected u32")},
        {"get_all_tracks", R"({"extra":1})", true, R"([{"id":2,"vendor":"Generic","reference":"020",)", true},
        {"get_all_connections", "{}", true,
         R"([[{"track":2,"port":202},{"track":7,"port":101}],[{"track":2,"port":203},{"track":15,"port":301}],)"
         R"([{"track":7,"port":101},{"track":2,"port":202}],[{"track":15,"port":301},{"track":2,"port":203}]])"},
        {"get_all_blocks", "{}", true,
         R"([{"id":0,"name":"Platform 1","from":{"track":7,"port":100},"to":{"track":15,"port":302},)", true},
        {"get_all_sensors", "{}", true, R"([{"id":0,)", true},
        {"get_all_actuators", "{}", true, R"([{"id":0,"track_id":2,"role":"Motor",)", true},
        {"get_all_track_to_block", "{}", true, R"({"7":0,"15":0})"},
        {"get_all_sensor_segments", "{}", true, "{}"},
        {"get_levels", "{}", true, R"({"next_id":1,"entities":{"0":{"id":0,"name":"Upper","altitude":80.0}}})"},
        {"get_speed_limits", "{}", true, R"({"tracks":{"15":120.0}})"},
        {"get_hardware_config", "{}", true,
         R"({"command_stations":[{"id":"z21","kind":"Z21","host":"192.168.0.111","port":21105}]})"},
        {"get_scenery", "{}", true, R"({"objects":{"next_id":0,"entities":{}}})"},
        {"get_baseboard", "{}", true, "null"},
        {"get_all_routes", "{}", true, "[]"},
        {"get_all_trains", "{}", true, "[]"},
        {"get_queued_travels", "{}", true, "[]"},
        {"get_active_travels", "{}", true, "{}"},
        {"get_finished_travels", "{}", true, "[]"},
        {"get_station_statuses", "{}", true, "{}"},
        {"get_track_powers", "{}", true, "{}"},
        {"get_station_details", "{}", true, "{}"},
        {"get_missing_locomotives", "{}", true, "[]"},
        {"audit_infrastructure", "{}", true, "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        Reply r = call(c.command, c.args);
        // A command that nobody registered would leave no meaningful reply, so the test stops here
        // instead of comparing its value.
        ASSERT_TRUE(r.handled);
        EXPECT_EQ(r.ok, c.ok) << r.value;
        if (c.prefix) {
            EXPECT_TRUE(r.value.starts_with(c.value)) << r.value;
        } else {
            EXPECT_EQ(r.value, c.value);
        }
    }
    // Ascending order whatever the filing order.
    Reply all = call("get_all_tracks");
    // Compares where the ids stand in the text. The comma in the pattern keeps "id":2 from
    // matching a longer number such as 20.
    EXPECT_LT(all.value.find(R"("id":2,)"), all.value.find(R"("id":7,)"));
    EXPECT_LT(all.value.find(R"("id":7,)"), all.value.find(R"("id":15,)"));
}

// The layout has two locomotives and no trains. The plain id list still shows both, but the
// detailed reads go by trains: the existing id 1 and the unknown id 99 both give null, and the
// full list is empty.
TEST_F(ProjectReadsTest, ALocomotiveWithoutATrainHasNoView) {
    manage_project();
    EXPECT_EQ(call("get_locomotives").value, "[0,1]");
    struct Case {
        const char* command;
        const char* args;
        bool ok;
        std::string value;
    };
    // The last three rows separate a missing key from a value of the wrong type. A string holding
    // digits is not converted, so "1" is refused just like 1.5.
    const Case cases[] = {
        {"get_all_locomotives", "{}", true, "[]"},
        {"get_locomotive", R"({"id":1})", true, "null"},
        {"get_locomotive", R"({"id":99})", true, "null"},
        {"get_locomotive", "{}", false,
         invalid("id", "get_locomotive", "command get_locomotive missing required key id")},
        {"get_locomotive", R"({"id":"1"})", false,
         invalid("id", "get_locomotive", R"(invalid type: string "1", expected u32)")},
        {"get_locomotive", R"({"id":1.5})", false,
         invalid("id", "get_locomotive", "invalid type: floating point `1.5`, expected u32")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        Reply r = call(c.command, c.args);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.value, c.value);
    }
}

TEST_F(ProjectReadsTest, CatalogueReadsServeTheBuiltInPieces) {
    manage_project();
    Reply ids = call("get_track_definitions");
    ASSERT_TRUE(ids.ok) << ids.value;
    auto parsed = parse_json(ids.value);
    ASSERT_TRUE(parsed.has_value());
    const auto& list = parsed->as_array();
    // The exact size pins the built-in catalogue, so adding or removing a piece means changing
    // this number. It also guarantees that list.front() below has an element to return.
    ASSERT_EQ(list.size(), 325u);
    // Starts at 1 because each id is compared with the one before it. The strict comparison rules
    // out duplicates as well as a wrong order.
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].as_uint(), list[i].as_uint());

    // The id is taken from the list just read, not written into the test, so this check holds
    // whichever piece comes first.
    const std::string first = std::to_string(list.front().as_uint());
    Reply definition = call("get_track_definition", R"({"id":)" + first + "}");
    EXPECT_TRUE(definition.value.starts_with(R"({"id":)" + first + ",")) << definition.value;
    for (const char* command : {"get_track_definition", "get_port", "get_path"}) {
        SCOPED_TRACE(command);
        // Zero is a valid u64 that names no piece, so the reply is null. Minus one fails while the
        // argument is read, before any lookup.
        EXPECT_EQ(call(command, R"({"id":0})").value, "null");
        Reply bad = call(command, R"({"id":-1})");
        EXPECT_FALSE(bad.ok);
        EXPECT_EQ(bad.value, invalid("id", command, "invalid value: integer `-1`, expected u64"));
    }
}

// What counts is how the number is written, not only its value: 2.0 and 1e3 are whole numbers but
// still count as floating point and are refused. The message shows the value as parsed, so 1e3
// appears as 1000.0.
TEST_F(ProjectReadsTest, MalformedCatalogueIdsFailWithTheArgumentError) {
    manage_project();
    struct Case {
        const char* args;
        const char* reason;
    };
    const Case cases[] = {
        {R"({"id":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"id":1.5})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"id":2.0})", "invalid type: floating point `2.0`, expected u64"},
        {R"({"id":1e3})", "invalid type: floating point `1000.0`, expected u64"},
        {R"({"id":null})", "invalid type: null, expected u64"},
        {R"({"id":"12"})", "invalid type: string \"12\", expected u64"},
        {R"({})", "command get_track_definition missing required key id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Reply reply = call("get_track_definition", c.args);
        ASSERT_FALSE(reply.ok) << reply.value;
        // An error is itself a JSON string. Parsing it first removes the escapes, so the reason
        // with "12" in quotes can be compared as plain text.
        auto failure = parse_json(reply.value);
        ASSERT_TRUE(failure && failure->is_string()) << reply.value;
        EXPECT_EQ(failure->as_string(), std::string("invalid args `id` for command `get_track_definition`: ") + c.reason);
    }
    Reply missing = call("get_port", "{}");
    ASSERT_FALSE(missing.ok);
    // Checked without parsing this time, so the surrounding quotes are part of the expected text.
    EXPECT_EQ(missing.value, R"("invalid args `id` for command `get_port`: command get_port missing required key id")");
}

// Before the project is registered every read of it answers with the text
// that names the state and the command; the state is checked before the
// arguments, so a bad argument does not hide it.
TEST_F(ProjectReadsTest, WithoutTheProjectStateEveryProjectReadSaysWhichStateIsMissing) {
    std::vector<std::string> names = {"get_tracks",       "get_track",            "get_all_tracks",
                                      "get_locomotives",  "get_all_locomotives",  "get_locomotive",
                                      "get_track_definitions", "get_track_definition", "get_port", "get_path", "get_track_catalogue",
                                      "get_scenery",      "get_baseboard"};
    for (const char* name : {"get_all_trains", "get_queued_travels", "get_active_travels", "get_finished_travels"})
        names.emplace_back(name);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // One argument text serves the whole list. If a command such as get_track read its id
        // first, it would complain about the string and this comparison would fail.
        Reply r = call(name, R"({"id":"not a number"})");
        ASSERT_TRUE(r.handled);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, json_string(state_not_managed_text(kProjectState, name)));
    }
    // Reads that need no project still answer.
    EXPECT_TRUE(call("get_log_history").ok);
}

// Three entries are written in three ways: two by key, with and without parameters, and one as
// finished text. The reply must equal the log's own history, entry by entry and in the same order.
TEST_F(ProjectReadsTest, LogHistoryIsTheRingOldestFirst) {
    Log& log = dispatcher_.services().log();
    log.info("log.test.first", {{"n", "1"}}, "Main");
    log.warning("log.test.second", {}, "Project");
    log.message(Severity::Error, "ready text", "Backend");
    Reply r = call("get_log_history", R"({"ignored":true})");
    ASSERT_TRUE(r.ok);
    auto parsed = parse_json(r.value);
    ASSERT_TRUE(parsed.has_value()) << r.value;
    const auto& entries = parsed->as_array();
    ASSERT_EQ(entries.size(), 3u);
    std::string expected;
    for (const auto& entry : log.history()) {
        // The first entry opens the array and later ones are set off by a comma; the text is empty
        // only before the first. The size check above rules out an empty history, for which no
        // opening bracket would be written.
        expected += expected.empty() ? "[" : ",";
        write_log_entry_json(entry, expected);
    }
    expected += "]";
    EXPECT_EQ(r.value, expected);
    // Only the order of the ids is checked, not their values, so the test does not depend on where
    // the numbering starts.
    EXPECT_LT(entries[0].find("id")->as_uint(), entries[1].find("id")->as_uint());
    EXPECT_LT(entries[1].find("id")->as_uint(), entries[2].find("id")->as_uint());
    EXPECT_EQ(entries[0].find("key")->as_string(), "log.test.first");
    EXPECT_EQ(entries[2].find("message")->as_string(), "ready text");
}

// The page's full read: every read answers, in the page's order.
TEST_F(ProjectReadsTest, ThePagesFullReadAnswersEveryRead) {
    manage_project();
    auto names = testing::page_full_read_commands();
    // The count and both ends of the list are pinned, so a read added to or dropped from the
    // page's list shows up here and not as a silently shorter loop.
    ASSERT_EQ(names.size(), 28u);
    EXPECT_EQ(names.front(), "get_all_sensors");
    EXPECT_EQ(names.back(), "get_baseboard");
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        Reply r = call(name);
        ASSERT_TRUE(r.handled) << "not registered";
        EXPECT_TRUE(r.ok) << r.value;
        // Here it is enough that the reply is well-formed JSON; the exact texts of many of these
        // reads are compared in the table test above.
        EXPECT_TRUE(parse_json(r.value).has_value()) << r.value;
    }
}

}  // namespace
}  // namespace ferrovanta::project_reads_test
