// The sensor commands through the headless program, on a small layout saved
// as a project file and opened afresh for every case: the reply, the events
// the page receives, the Undo item and the title's "*"; and the simulated
// toggle, which reaches the sensor through the hardware event loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "project/project.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/small_layout.h"
#include "support/temp_dir.h"

namespace ferrovanta::sensors_program_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::SmallLayout;

using Event = testing::ProgramEvent;
using Program = testing::HeadlessProgram;

// The path id is looked up through the layout, so a caller names just the track and the distance.
// Replies are compared as whole JSON objects, so a renamed, missing or extra key fails the
// comparison.
json position(const SmallLayout& l, TrackID t, double abscissa) {
    return json{{"track_id", t.value}, {"path_id", l.path(t).value}, {"abscissa", abscissa}};
}
// A segment is a bare array and not an object with keys: for b and 10 to 30 it is [id of b, id of
// b's path, 10, 30]. The order of the four values is part of what the tests check.
json segment(const SmallLayout& l, TrackID t, double from, double to) {
    return json::array({t.value, l.path(t).value, from, to});
}

// a - b - c in a row and d apart. The block "Station" is b; sensor `in_block`
// (S88 1/1) covers 10..30 of b in it, `inverted` (RBus 2/7, active) 20..40 of
// a, in no block.
struct SensorLayout {
    // Kept after the file is written, because the expected JSON still asks it for path ids and
    // block ends.
    SmallLayout l;
    TrackID a, b, c, d;
    BlockID station;
    SensorID in_block, inverted;
    fs::path file;

    // Builds the layout in memory and writes it to `dir` once. Commands sent to the program later
    // do not change these members, so the JSON helpers below keep describing the project as it was
    // saved.
    explicit SensorLayout(const fs::path& dir) {
        a = l.straight(100), b = l.straight(100), c = l.straight(100), d = l.straight(100);
        l.chain({a, b, c});
        station = l.block("Station", l.end(b, 0), l.end(b, 1));
        // No address is given here: the S88 1/1 expected in in_block_json is what the layout
        // helper assigns. The block has to exist first, since its id is passed in.
        in_block = l.sensor(l.at(b, 10), l.at(b, 30), station);
        inverted = l.sensor(l.at(a, 20), l.at(a, 40));
        // The id was issued on the line above, so the lookup is dereferenced directly. These
        // changes have to come before save, or the file would hold the helper's defaults.
        Sensor& s = *l.infra().sensors.get(inverted);
        s.address = SensorAddress{SensorBus::RBus, 2, 7};
        s.is_inverted = true;
        // The state is stored in the project file: get_sensor is expected to give true after a
        // load, and the toggle test starts from it.
        s.state = true;
        file = dir / "sensors.fvx";
        l.save(file);
    }

    // The sensor as the file holds it. The toggle test copies this object and changes the state
    // alone, so both tests follow an edit made here.
    json in_block_json() const {
        return json{{"id", in_block.value},
                    {"address", {{"type", "S88"}, {"module", 1}, {"port", 1}}},
                    {"is_inverted", false},
                    {"from", position(l, b, 10)},
                    {"to", position(l, b, 30)},
                    {"block_id", station.value},
                    {"state", false}};
    }
    // An RBus address has the keys "address" and "input" where S88 has "module" and "port". A
    // sensor without a block has a null block_id; the key itself is still there.
    json inverted_json() const {
        return json{{"id", inverted.value},
                    {"address", {{"type", "RBus"}, {"address", 2}, {"input", 7}}},
                    {"is_inverted", true},
                    {"from", position(l, a, 20)},
                    {"to", position(l, a, 40)},
                    {"block_id", nullptr},
                    {"state", true}};
    }
};

// Builds the path by which an event names one entity. The prefix brings its own final dot, so
// "sensorSegments." with id 2 gives "sensorSegments.2".
std::string entity(const char* prefix, std::uint32_t id) { return prefix + std::to_string(id); }

// One command run on a freshly loaded file, with what the caller gets back and what the page then
// sees. No case may count on the effect of another.
struct Case {
    std::string name;
    std::string command;
    json args;
    int status;
    json reply;  // null for "null"; a string for an error text
    // Compared as a whole list in order, so an empty list states that the command sends no event
    // at all.
    std::vector<Event> events;
    std::string undo;  // "" when disabled
    bool dirty;
};

TEST(SensorsProgram, ReadsAndEdits) {
    // Declared before the program and therefore destroyed after it, so the folder outlives the
    // object that uses it.
    testing::TempDir data;
    const SensorLayout s(data.path());
    const SmallLayout& l = s.l;
    Program program(data.path());
    ASSERT_TRUE(program.ready());
    // A new project has none.
    EXPECT_EQ(program.invoke("get_all_sensors").body, "[]");
    EXPECT_EQ(program.invoke("get_sensors").body, "[]");

    // `inverted` was made last and has the highest sensor id, so a new sensor gets the one after
    // it: with 1 and 2 in the file, 3. Reloading before each case makes this the expected id for
    // both create cases.
    const std::uint32_t next = s.inverted.value + 1;
    // The third address form: RS pairs "module" with "input".
    const json rs{{"type", "RS"}, {"module", 3}, {"input", 4}};
    // Block 77 is not in the layout, yet the command is expected to store the number as given. A
    // new sensor starts with state false.
    json created{{"id", next},         {"address", rs},          {"is_inverted", false},
                 {"from", position(l, s.a, 50)}, {"to", position(l, s.a, 60)}, {"block_id", 77},
                 {"state", false}};
    // It starts on a and ends on d, which is not chained to the others, so there are no segments
    // between its ends. The case therefore expects the entity event alone, with no sensorSegments
    // event.
    json stranded = created;
    stranded["to"] = position(l, s.d, 10);
    // That case sends no blockId at all, which is expected to read the same as null.
    stranded["block_id"] = nullptr;
    json uninverted = s.inverted_json();
    uninverted["is_inverted"] = false;  // the state stays active
    // An update sends the full set of settings, not just the changed one. Arguments are spelled
    // isInverted and blockId, while replies and events use is_inverted and block_id.
    json update_args{{"id", s.inverted.value}, {"address", uninverted["address"]}, {"isInverted", false},
                     {"from", uninverted["from"]},  {"to", uninverted["to"]},           {"blockId", nullptr}};

    // The reads expect no event, no Undo item and no "*". The accepted edits expect all three, and
    // toggle_sensor never gets an Undo item.
    const std::vector<Case> cases = {
        {"every id", "get_sensors", json::object(), 200, json::array({s.in_block.value, s.inverted.value}), {}, "",
         false},
        {"every sensor", "get_all_sensors", json::object(), 200, json::array({s.in_block_json(), s.inverted_json()}),
         {}, "", false},
        {"one sensor", "get_sensor", {{"id", s.inverted.value}}, 200, s.inverted_json(), {}, "", false},
        {"an unknown sensor is null", "get_sensor", {{"id", 99}}, 200, nullptr, {}, "", false},
        {"every sensor's segments", "get_all_sensor_segments", json::object(), 200,
         {{std::to_string(s.in_block.value), json::array({segment(l, s.b, 10, 30)})},
          {std::to_string(s.inverted.value), json::array({segment(l, s.a, 20, 40)})}},
         {}, "", false},
        {"the track to block table", "get_all_track_to_block", json::object(), 200,
         {{std::to_string(s.b.value), s.station.value}}, {}, "", false},
        {"created in a block that does not exist", "create_sensor",
         {{"address", rs}, {"isInverted", false}, {"from", created["from"]}, {"to", created["to"]}, {"blockId", 77}},
         200, next,
         {{entity("infra.sensors.entities.", next), created},
          {entity("sensorSegments.", next), json::array({segment(l, s.a, 50, 60)})}},
         "Undo Add Sensor", true},
        {"created where no way joins its ends", "create_sensor",
         {{"address", rs}, {"isInverted", false}, {"from", stranded["from"]}, {"to", stranded["to"]}},
         200, next, {{entity("infra.sensors.entities.", next), stranded}}, "Undo Add Sensor", true},
        {"an unreadable address", "create_sensor",
         {{"address", {{"type", "S88"}, {"module", 256}, {"port", 1}}}, {"isInverted", false},
          {"from", created["from"]}, {"to", created["to"]}, {"blockId", nullptr}},
         400, json(), {}, "", false},
        {"only the inversion changed keeps the state", "update_sensor", update_args, 200, nullptr,
         {{entity("infra.sensors.entities.", s.inverted.value), uninverted},
          {entity("sensorSegments.", s.inverted.value), json::array({segment(l, s.a, 20, 40)})}},
         "Undo Update Sensor", true},
        {"an unknown sensor to update", "update_sensor", [&] {
             // Only the id differs from the accepted update, so the refusal can come from nothing
             // else. The Undo item still appears, because the step is taken before the sensor is
             // looked up; there is no event and no "*".
             json a = update_args;
             a["id"] = 99;
             return a;
         }(),
         400, "Sensor not found", {}, "Undo Update Sensor", false},
        {"deleted, its block left as it is", "delete_sensor", {{"id", s.in_block.value}}, 200, nullptr,
         {{entity("infra.sensors.entities.", s.in_block.value), nullptr},
          {entity("sensorSegments.", s.in_block.value), nullptr}},
         "Undo Delete Sensor", true},
        {"an unknown sensor to delete", "delete_sensor", {{"id", 99}}, 400, "Sensor not found", {},
         "Undo Delete Sensor", false},
        {"an unknown sensor to toggle", "toggle_sensor", {{"id", 99}}, 400, "Sensor not found", {}, "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Loading again discards the edits, the Undo item and the dirty mark of the case before. A
        // failed load ends the test, since the remaining cases would run on the wrong project.
        ASSERT_EQ(program.invoke("load_project", json{{"path", s.file.string()}}).status, 200);
        (void)program.events();
        // The events of the load have just been read and dropped, so the list compared below holds
        // those of this command.
        const auto reply = program.invoke(k.command, k.args);
        EXPECT_EQ(reply.status, k.status);
        // A successful reply is always compared, a refusal only where the case gives its text. The
        // case with module 256 has a null reply beside status 400, so its error text is left open.
        if (k.status == 200 || k.reply.is_string()) {
            // Parsing without exceptions turns a body that is not JSON into a discarded value,
            // which fails the comparison and prints the body instead of throwing.
            EXPECT_EQ(json::parse(reply.body, nullptr, false), k.reply) << reply.body;
        }
        EXPECT_EQ(program.events(), k.events);
        EXPECT_EQ(program.undo_item(), k.undo);
        EXPECT_EQ(program.title(), "Ferrovanta - sensors.fvx" + std::string(k.dirty ? "*" : ""));
    }
    // The stranded sensor has no segments to list.
    ASSERT_EQ(program.invoke("load_project", json{{"path", s.file.string()}}).status, 200);
    // The create case is repeated because the loop has reloaded the file since. This time blockId
    // is sent as null.
    ASSERT_EQ(program.invoke("create_sensor", {{"address", rs},
                                               {"isInverted", false},
                                               {"from", stranded["from"]},
                                               {"to", stranded["to"]},
                                               {"blockId", nullptr}})
                  .status,
              200);
    // The reply is keyed by sensor id as a string. A sensor without segments has no key there,
    // rather than an empty array.
    EXPECT_FALSE(json::parse(program.invoke("get_all_sensor_segments").body).contains(std::to_string(next)));
}

// The log entries after the one with id `after`, as (source, key, params).
std::vector<json> log_since(Program& program, std::uint64_t after) {
    // Relies on log ids growing with each entry. The message, severity and time are left out, so
    // tests compare just the stable parts.
    std::vector<json> out;
    for (const json& e : json::parse(program.invoke("get_log_history").body))
        if (e["id"].get<std::uint64_t>() > after) out.push_back(json::array({e["source"], e["key"], e["params"]}));
    return out;
}
std::uint64_t last_log_id(Program& program) {
    // An empty log gives 0, and log_since(program, 0) then returns the whole log, whose ids start
    // at 1.
    const json log = json::parse(program.invoke("get_log_history").body);
    return log.empty() ? 0 : log.back()["id"].get<std::uint64_t>();
}

// Waits until the sensor's state is `state`; false after a minute.
bool sensor_becomes(Program& program, SensorID id, bool state) {
    // A steady clock keeps the limit correct when the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        // The state is read through the same command the page uses. An unreadable body or a null
        // reply is not an object, so it counts as not there yet and the loop asks again.
        const json sensor = json::parse(program.invoke("get_sensor", json{{"id", id.value}}).body, nullptr, false);
        if (sensor.is_object() && sensor["state"] == state) return true;
    }
    return false;
}

TEST(SensorsProgram, ToggleGoesThroughTheHardwareEventLoop) {
    testing::TempDir data;
    const SensorLayout s(data.path());
    Program program(data.path());
    ASSERT_TRUE(program.ready());
    ASSERT_EQ(program.invoke("load_project", json{{"path", s.file.string()}}).status, 200);
    (void)program.events();

    // Taken before the command, so the entries of the start and the load stay out of the
    // comparison below.
    const std::uint64_t before = last_log_id(program);
    // The null reply says that the toggle was accepted, not that it has happened. The state
    // changes later on the event loop, hence the wait before events and log are read.
    const auto reply = program.invoke("toggle_sensor", json{{"id", s.in_block.value}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "null");
    ASSERT_TRUE(sensor_becomes(program, s.in_block, true));
    json active = s.in_block_json();
    active["state"] = true;
    // The sensor lies in this block, so its turning active must also make the block occupied,
    // although no command named the block.
    json station{{"id", s.station.value},
                 {"name", "Station"},
                 {"from", {{"track", s.b.value}, {"port", s.l.end(s.b, 0).port.value}}},
                 {"to", {{"track", s.b.value}, {"port", s.l.end(s.b, 1).port.value}}},
                 {"reserved_by", nullptr},
                 {"occupied", true}};
    // The order matters: the sensor and its segments first, then the block whose occupancy follows
    // from it.
    EXPECT_EQ(program.events(),
              (std::vector<Event>{{entity("infra.sensors.entities.", s.in_block.value), active},
                                  {entity("sensorSegments.", s.in_block.value),
                                   json::array({segment(s.l, s.b, 10, 30)})},
                                  {entity("infra.blocks.entities.", s.station.value), station}}));
    // Log parameters are strings, even for ids, so the number is converted before comparing.
    const std::string id = std::to_string(s.in_block.value);
    // The whole chain in order: the backend simulates the toggle, the infrastructure takes over
    // the sensor's new state, then the block's. An additional entry would fail the comparison.
    EXPECT_EQ(log_since(program, before),
              (std::vector<json>{
                  {"Backend", "log.backend.sim_sensor_toggled", {{"address", "S88 { module: 1, port: 1 }"}}},
                  {"Infrastructure", "log.infrastructure.sensor_state",
                   {{"id", id}, {"address", "S88 { module: 1, port: 1 }"}, {"state", "sensor.state.active"}}},
                  {"Infrastructure", "log.infrastructure.block_occupancy",
                   {{"id", std::to_string(s.station.value)}, {"name", "Station"}, {"state", "block.state.occupied"}}},
              }));
    // Neither an undo step nor unsaved changes.
    EXPECT_EQ(program.undo_item(), "");
    EXPECT_EQ(program.title(), "Ferrovanta - sensors.fvx");

    // An active inverted sensor becomes inactive.
    EXPECT_EQ(program.invoke("toggle_sensor", json{{"id", s.inverted.value}}).status, 200);
    // The toggle flips the stored state, which is true in the file, so one call is enough to reach
    // false.
    EXPECT_TRUE(sensor_becomes(program, s.inverted, false));
}

}  // namespace
}  // namespace ferrovanta::sensors_program_test
