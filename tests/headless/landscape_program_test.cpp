// Scenery objects, track structures, the baseboard and the terrain through the
// headless program, on small projects saved as files and opened afresh for
// every case: each case's reply, the events the page receives in their order,
// the Undo item of the Edit menu and the title's "*".
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "baseboard/baseboard_json.h"
#include "common/base64.h"
#include "project/project.h"
#include "scenery/scenery_json.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/temp_dir.h"
#include "terrain/terrain.h"

namespace ferrovanta::landscape_program_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Program = testing::HeadlessProgram;
using Event = testing::ProgramEvent;

// One row of a table for run_cases: the project to open, the command to send and what must be seen
// afterwards. Rows are plain data, so a new case needs no new code.
struct Case {
    std::string name;
    // Points at a path that is local to the test, so the path has to be declared before the table
    // and outlive it.
    const fs::path* project;
    // The second string is the argument text, sent as it stands, whereas args below is a JSON
    // value that run_cases turns into text.
    std::vector<std::pair<std::string, std::string>> before;  // commands run first, their events not counted
    std::string command;
    json args;
    int status;
    std::string reply;  // exact text; empty: not compared
    std::vector<Event> events;
    std::string undo;  // the Undo item's label, "" when disabled
    bool dirty;
};

// A helper of its own because both the tables and the checks after them start from a freshly
// opened file. ASSERT_EQ needs a function that returns void.
void load(Program& program, const fs::path& file) {
    ASSERT_EQ(program.invoke("load_project", json{{"path", file.string()}}.dump()).status, 200) << file;
}

// For each row: open the project, run the preparing commands, throw away the events so far, send
// the command, then compare reply, events, Undo item and title. Loading first is what keeps rows
// independent, since an edit, its undo steps and the "*" are gone once the file is opened again.
void run_cases(Program& program, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(program, *c.project);
        // A preparing command that fails ends the whole table, because ASSERT_EQ returns from
        // run_cases. The rows after it would not be run.
        for (const auto& [command, args] : c.before) ASSERT_EQ(program.invoke(command, args).status, 200) << command;
        (void)program.events();
        const auto reply = program.invoke(c.command, c.args.dump());
        EXPECT_EQ(reply.status, c.status);
        if (!c.reply.empty()) {
            // Compared as text, not as parsed JSON, so key order and the way numbers are written
            // count: 0.0 and 0 would differ here.
            EXPECT_EQ(reply.body, c.reply);
        }
        // Two lists are equal only with the same events in the same order, so a missing, repeated
        // or swapped event fails the row.
        EXPECT_EQ(program.events(), c.events);
        EXPECT_EQ(program.undo_item(), c.undo);
        EXPECT_EQ(program.shell_get("title"), "Ferrovanta - " + c.project->filename().string() + (c.dirty ? "*" : ""));
    }
}

// Writes the project with the program's own writer, so a fixture reaches the program through
// load_project just as a saved file would. It is void so that ASSERT_TRUE can stop before an empty
// text is written.
void save(const Project& project, const fs::path& path) {
    std::string text;
    ASSERT_TRUE(write_project_json_pretty(project, text));
    testing::write_file(path, text);
}

// Refusals come back as a JSON string, so the expected text needs the quotes and escapes that dump
// adds around the key or message.
std::string error(const std::string& text) { return json(text).dump(); }

// ---------------------------------------------------------------- scenery

json point(double x, double y, double z) { return json{{"x", x}, {"y", y}, {"z", z}}; }

// The kind builders below give complete kinds that the cases then spoil one field at a time
// through with(), so a refusal can be put down to the changed field. The number of floors is a
// parameter because 0, 60 and 61 are the edges being tried.
json house_kind(int floors = 3) {
    return json{{"type", "House"},   {"width", 80.0},         {"depth", 60.0},        {"floors", floors},
                {"floor_height", 30.0}, {"roof", "Gable"},     {"roof_pitch", 30.0},  {"wall_color", "#ffffff"},
                {"roof_color", "#aa0000"}};
}
json tree_kind() { return json{{"type", "Tree"}, {"variant", "Conifer"}, {"height", 40.0}, {"color", "#00aa00"}, {"seed", 7}}; }
// The outline has three points; the case with two of them expects invalid_points. min_height 20
// lies below max_height 60, which the case with 61 turns round.
json forest_kind() {
    return json{{"type", "Forest"},
                {"outline", {point(0, 0, 0), point(100, 0, 0), point(0, 100, 0)}},
                {"density", 2.0},
                {"variants", {"Conifer", "Bush"}},
                {"min_height", 20.0},
                {"max_height", 60.0},
                {"seed", 3}};
}
// The points are passed in because the road cases differ in them: rounding, a single point, and
// heights that set_scenery_altitude replaces.
json road_kind(json points) {
    return json{{"type", "Road"},   {"points", std::move(points)}, {"width", 20.0},     {"color", "#4b4f55"},
                {"smooth", false},  {"center_line", "Dashed"},     {"edge_lines", true}};
}
json fence_kind() {
    return json{{"type", "Fence"},
                {"points", {point(0, 0, 0), point(50, 0, 0)}},
                {"style", "Picket"},
                {"height", 10.0},
                {"post_spacing", 15.0}};
}
json river_kind() {
    return json{{"type", "River"}, {"points", {point(0, 0, 0), point(50, 0, 0)}}, {"width", 30.0}, {"depth", 4.0},
                {"color", "#3366cc"}, {"smooth", true}};
}
json lake_kind(json outline) {
    return json{{"type", "Lake"}, {"outline", std::move(outline)}, {"depth", 5.0}, {"color", "#0000ff"}, {"smooth", true}};
}
// Takes v by value, so shared constants such as kHouse stay as they are. update replaces whole
// top-level keys: a changed "position" or "kind" must be given complete, since its old fields are
// not merged in.
json with(json v, const json& changes) {
    v.update(changes);
    return v;
}
// Erasing a key that is not there does nothing, so this also works on a value that already lacks
// it.
json without(json v, const std::string& key) {
    v.erase(key);
    return v;
}

// An object's value as the page receives it and as the file holds it.
json object(std::uint32_t id, double x, double y, double rotation, json kind, double altitude = 0.0,
            bool on_terrain = false, const char* name = nullptr) {
    // The three optional fields are written only when they differ from their defaults, which is
    // how the program sends them. A case whose altitude of 0.04 rounds to 0 therefore expects no
    // "altitude" key at all, and one written as 0.0 would fail the comparison.
    json o{{"id", id}, {"position", {{"x", x}, {"y", y}}}, {"rotation", rotation}, {"kind", std::move(kind)}};
    if (altitude != 0.0) o["altitude"] = altitude;
    if (on_terrain) o["on_terrain"] = true;
    if (name) o["name"] = name;
    return o;
}

std::string object_path(std::uint32_t id) { return "scenery.objects.entities." + std::to_string(id); }
// A created or changed object is reported whole under its own path, not as a list of changed
// fields.
Event object_event(const json& o) { return {object_path(o["id"]), o}; }
// A deletion uses the same path with null as its value.
Event removed(std::uint32_t id) { return {object_path(id), nullptr}; }

// The fixture's objects: a house (0), a tree on the terrain (1), a road (2),
// a lake (3) and a house far out on the plan (4); structures for tracks 5 and 10.
const json kHouse = object(0, 100.0, 200.0, 90.0, house_kind(), 12.5, false, "Station");
// On the terrain and without an altitude, so setting an altitude has two visible effects on it:
// the key "altitude" appears and "on_terrain" goes.
const json kTree = object(1, -40.0, 15.5, 0.0, tree_kind(), 0.0, true);
// Its altitude of 3 differs from the z values 5 and 7.5, so the altitude case can tell which of
// them were replaced: for a road both z become 12.3 and the 3 stays.
const json kRoad = object(2, 0.0, 0.0, 45.0, road_kind({point(0, 0, 5), point(100, 0, 7.5)}), 3.0);
// The opposite of the road: its altitude of 50 is replaced, while the z values of 1 stay.
const json kLake = object(3, 300.0, 300.0, 0.0, lake_kind({point(0, 0, 1), point(50, 0, 1), point(0, 50, 1)}), 50.0);
// Shifting x = 1.0e308 by another 1.0e308 passes the largest double, about 1.8e308, and gives
// infinity. The duplicate case uses this to reach invalid_position with an offset that is itself a
// finite number.
const json kFar = object(4, 1.0e308, 0.0, 0.0, tree_kind());

// Builds a project around given objects by way of the JSON reader. next_id is separate from the
// objects so that a fixture can hold a counter that is not above the ids in use.
Project scenery_project(const std::vector<json>& objects, std::uint32_t next_id, const json& structures) {
    json scenery{{"objects", {{"next_id", next_id}, {"entities", json::object()}}}};
    // Entities are keyed by their id as text, the same id the object holds inside, so the two
    // cannot drift apart in a fixture.
    for (const json& o : objects) scenery["objects"]["entities"][std::to_string(o["id"].get<std::uint32_t>())] = o;
    // With no structures the key is left out rather than written as an empty map.
    if (!structures.empty()) scenery["structures"] = structures;
    Project p = create_default_project();
    auto read = scenery_from_value(*parse_json(scenery.dump()));
    // EXPECT_TRUE rather than ASSERT_TRUE, because this function returns a value. The error text
    // is read only when the check fails.
    EXPECT_TRUE(read.has_value()) << read.error();
    // Guards the access after a failed read; the project then keeps its default scenery and the
    // recorded failure tells why.
    if (read) p.scenery = std::move(*read);
    return p;
}

// Gives the arguments as text, which the cases parse back into the value a row holds. "onTerrain"
// is left out on purpose, so most creations also show that an absent flag means not on the
// terrain.
std::string create_args(json kind, json position = {{"x", 0}, {"y", 0}}, double rotation = 0, double altitude = 0) {
    return json{{"kind", std::move(kind)}, {"position", std::move(position)}, {"rotation", rotation},
                {"altitude", altitude}}
        .dump();
}

// Runs the table over four fixtures, then checks undo by comparing the whole scenery. The fixtures
// differ in what their id counter allows: an empty project, one with counter 5 above ids 0 to 4,
// one whose counter points at an id in use, and one at the end of the range.
TEST(LandscapeProgram, Scenery) {
    testing::TempDir data;
    const fs::path fresh = data.path() / "fresh.fvx";
    const fs::path scenery = data.path() / "scenery.fvx";
    const fs::path crowded = data.path() / "crowded.fvx";
    const fs::path full = data.path() / "full.fvx";
    save(create_default_project(), fresh);
    // Track ids are JSON keys and so text, while the commands take them as numbers.
    const json structures{{"5", "Piers"}, {"10", "Tunnel"}};
    save(scenery_project({kHouse, kTree, kRoad, kLake, kFar}, 5, structures), scenery);
    // Counters that are not above the ids in use: the first free id is taken,
    // and past the last id nothing can be created.
    save(scenery_project({object(0, 0, 0, 0, tree_kind())}, 0, json::object()), crowded);
    // 4294967294 is one below the largest 32-bit number. Both the creation and the duplicate on
    // this file expect a refusal, so 4294967295 is not handed out as an id.
    save(scenery_project({object(4294967294u, 0, 0, 0, tree_kind())}, 4294967294u, json::object()), full);
    Program program(data.path());
    ASSERT_TRUE(program.ready());

    // The labels also tell two kinds of refusal apart. An argument that does not read or a kind
    // that fails its checks leaves the menu empty, while an unknown id or an altitude past the
    // limit is found after the step was taken: the label shows although the title has no "*".
    const std::string add = "Undo Add Scenery", edit = "Undo Edit Scenery", move = "Undo Move Scenery",
                      remove = "Undo Delete Scenery", structures_step = "Undo Change Bridges and Tunnels";
    // A row for a kind that must be turned down before anything happens: status 400, the key as
    // reply, no event, no undo step and a clean title. Several callers spoil two fields at once,
    // and the expected key then shows which check comes first: a house of width 0 and 0 floors
    // reports the size.
    auto kind_refused = [&](std::string name, json kind, const std::string& key) {
        return Case{std::move(name), &fresh, {}, "create_scenery_object", json::parse(create_args(std::move(kind))),
                    400, error(key), {}, "", false};
    };
    auto update = [](json o) { return json{{"object", std::move(o)}}; };
    auto moves = [](std::vector<json> list) { return json{{"moves", std::move(list)}}; };
    // A move gives the new place and rotation themselves, not a difference from the old ones.
    auto a_move = [](std::uint32_t id, double x, double y, double rotation) {
        return json{{"id", id}, {"position", {{"x", x}, {"y", y}}}, {"rotation", rotation}};
    };
    // 10001 points in a zigzag, y going between 0 and 1, for the lake that has to be refused for
    // its points.
    json many_points = json::array();
    for (int i = 0; i < 10001; ++i) many_points.push_back(point(i, i % 2, 0));

    // Expected values follow two rules. Lengths are kept to one decimal with halves going away
    // from zero: 12.34 becomes 12.3, 20.05 becomes 20.1 and -8.05 becomes -8.1. Rotations end up
    // from 0 up to but not including 360: -30 becomes 330, 720.5 becomes 0.5, and 359.996 rounds
    // up to a full turn and is stored as 0. A duplicate is rounded at its new place: 200 - 20.04 =
    // 179.96 is stored as 180.
    const std::vector<Case> cases = {
        {"a new project's scenery", &fresh, {}, "get_scenery", json::object(), 200,
         R"({"objects":{"next_id":0,"entities":{}}})", {}, "", false},
        {"the first object gets id 0, its position and altitude rounded, -90 degrees turned to 270", &fresh, {},
         "create_scenery_object",
         json::parse(create_args(tree_kind(), {{"x", 12.34}, {"y", -7.26}}, -90, 0.04)), 200, "0",
         {object_event(object(0, 12.3, -7.3, 270.0, tree_kind()))}, add, true},
        {"359.996 degrees are stored as 0, points rounded, on the terrain when asked", &fresh, {},
         "create_scenery_object",
         [] {
             // Shows the rounding of points: 0.04 becomes 0.0, 1.25 becomes 1.3 and -2.35 becomes
             // -2.4. The z of 9999.96 rounds to 10000.0, which is the limit itself and still
             // allowed.
             json a = json::parse(create_args(road_kind({point(0.04, 1.25, -2.35), point(10.05, 0, 9999.96)}),
                                              {{"x", 1}, {"y", 2}}, 359.996, 0));
             // The argument is spelled "onTerrain", but the stored object and its event spell it
             // "on_terrain".
             a["onTerrain"] = true;
             return a;
         }(),
         200, "0",
         {object_event(
             object(0, 1.0, 2.0, 0.0, road_kind({point(0.0, 1.3, -2.4), point(10.1, 0, 10000.0)}), 0.0, true))},
         add, true},
        {"720.5 degrees and the altitude limit itself", &fresh, {}, "create_scenery_object",
         json::parse(create_args(house_kind(60), {{"x", 0}, {"y", 0}}, 720.5, 10000)), 200, "0",
         {object_event(object(0, 0.0, 0.0, 0.5, house_kind(60), 10000.0))}, add, true},
        {"an altitude past the limit leaves an undo step and a clean project", &fresh, {}, "create_scenery_object",
         json::parse(create_args(tree_kind(), {{"x", 0}, {"y", 0}}, 0, 10000.05)), 400,
         error("scenery.error.invalid_altitude"), {}, add, false},
        {"the next id follows the stored counter", &scenery, {}, "create_scenery_object",
         json::parse(create_args(tree_kind())), 200, "5", {object_event(object(5, 0.0, 0.0, 0.0, tree_kind()))}, add,
         true},
        {"a counter below an id in use gives the first free id", &crowded, {}, "create_scenery_object",
         json::parse(create_args(tree_kind())), 200, "1", {object_event(object(1, 0.0, 0.0, 0.0, tree_kind()))}, add,
         true},
        {"no id left", &full, {}, "create_scenery_object", json::parse(create_args(tree_kind())), 400,
         error("no free id left in the collection"), {}, add, false},

        // The kind checks, in their order; none takes an undo step.
        kind_refused("a house without width", with(house_kind(), {{"width", 0}, {"floors", 0}}),
                     "scenery.error.invalid_size"),
        kind_refused("a house of 0 floors", house_kind(0), "scenery.error.invalid_floors"),
        kind_refused("a house of 61 floors", with(house_kind(61), {{"roof_pitch", 90}}),
                     "scenery.error.invalid_floors"),
        kind_refused("a roof pitch of 90", with(house_kind(), {{"roof_pitch", 90}}),
                     "scenery.error.invalid_roof_pitch"),
        kind_refused("a tree of no height", with(tree_kind(), {{"height", 0}}), "scenery.error.invalid_size"),
        kind_refused("a forest outline of 2 points, its variants empty too",
                     with(forest_kind(), {{"outline", {point(0, 0, 0), point(1, 0, 0)}}, {"variants", json::array()}}),
                     "scenery.error.invalid_points"),
        kind_refused("a forest point above the altitude limit",
                     with(forest_kind(), {{"outline", {point(0, 0, 0), point(1, 0, 10000.1), point(0, 1, 0)}},
                                          {"density", 0}}),
                     "scenery.error.invalid_altitude"),
        kind_refused("a forest density over 1000", with(forest_kind(), {{"density", 1000.5}}),
                     "scenery.error.invalid_density"),
        kind_refused("a forest of no variant", with(forest_kind(), {{"variants", json::array()}, {"min_height", 0}}),
                     "scenery.error.no_variant"),
        kind_refused("a forest taller at its least than at its most", with(forest_kind(), {{"min_height", 61}}),
                     "scenery.error.invalid_size"),
        kind_refused("a road of one point", road_kind(json::array({point(0, 0, 0)})), "scenery.error.invalid_points"),
        kind_refused("a road of no width", with(road_kind({point(0, 0, 0), point(1, 0, 0)}), {{"width", 0}}),
                     "scenery.error.invalid_size"),
        kind_refused("a fence without posts", with(fence_kind(), {{"post_spacing", 0}}), "scenery.error.invalid_size"),
        kind_refused("a river of no depth", with(river_kind(), {{"depth", 0}}), "scenery.error.invalid_size"),
        kind_refused("a lake of 10001 points", lake_kind(many_points), "scenery.error.invalid_points"),
        kind_refused("a lake of no depth", with(lake_kind({point(0, 0, 0), point(1, 0, 0), point(0, 1, 0)}),
                                                {{"depth", 0}}),
                     "scenery.error.invalid_size"),
        {"a kind that does not read is the argument error", &fresh, {}, "create_scenery_object",
         json::parse(create_args(json{{"type", "house"}})), 400, "", {}, "", false},

        // Updates.
        {"a name trimmed, everything else replaced and normalised", &scenery, {}, "update_scenery_object",
         update(with(object(0, 10.04, 20.05, -0.004, house_kind(4), 7.77, true), {{"name", " \t Goods shed  "}})),
         200, "null", {object_event(object(0, 10.0, 20.1, 0.0, house_kind(4), 7.8, true, "Goods shed"))}, edit, true},
        {"a name of spaces only is none", &scenery, {}, "update_scenery_object",
         update(with(kHouse, {{"name", "   "}})), 200, "null",
         {object_event(object(0, 100.0, 200.0, 90.0, house_kind(), 12.5))}, edit, true},
        {"an unknown id leaves an undo step", &scenery, {}, "update_scenery_object",
         update(object(99, 0, 0, 0, tree_kind())), 400, error("Scenery object not found"), {}, edit, false},
        {"a refused kind comes first and takes no undo step", &scenery, {}, "update_scenery_object",
         update(object(99, 0, 0, 0, house_kind(0))), 400, error("scenery.error.invalid_floors"), {}, "", false},

        // Moves.
        {"the same object moved twice ends at its last move and is reported twice", &scenery, {},
         "move_scenery_objects", moves({a_move(1, 5.55, 6.66, 10), a_move(2, 1, 1, -30), a_move(1, 7.04, -8.05, 720.5)}),
         200, "null",
         {object_event(object(1, 7.0, -8.1, 0.5, tree_kind(), 0.0, true)),
          object_event(object(2, 1.0, 1.0, 330.0, kRoad["kind"], 3.0)),
          object_event(object(1, 7.0, -8.1, 0.5, tree_kind(), 0.0, true))},
         move, true},
        {"an unknown id among known ones moves nothing", &scenery, {}, "move_scenery_objects",
         moves({a_move(1, 5, 5, 0), a_move(9, 5, 5, 0)}), 400, error("Scenery object not found"), {}, move, false},
        {"no moves still take an undo step", &scenery, {}, "move_scenery_objects", moves({}), 200, "null", {}, move,
         true},
        {"moving in a project without objects", &fresh, {}, "move_scenery_objects", moves({a_move(0, 5, 5, 0)}), 400,
         error("Scenery object not found"), {}, move, false},

        // Deletions.
        {"an id listed twice goes once, unknown ids pass", &scenery, {}, "delete_scenery_objects",
         json{{"ids", {1, 99, 1, 3}}}, 200, "null", {removed(1), removed(3)}, remove, true},
        {"deleting again what is gone", &scenery, {{"delete_scenery_objects", R"({"ids":[1]})"}},
         "delete_scenery_objects", json{{"ids", {1}}}, 200, "null", {}, remove, true},
        {"deleting nothing", &scenery, {}, "delete_scenery_objects", json{{"ids", json::array()}}, 200, "null", {},
         remove, true},

        // Duplicates.
        {"one object twice: consecutive ids at the same shifted place", &scenery, {}, "duplicate_scenery_objects",
         json{{"ids", {0, 0, 3}}, {"offset", {{"x", 20}, {"y", -20.04}}}}, 200, "[5,6,7]",
         {object_event(with(kHouse, {{"id", 5}, {"position", {{"x", 120.0}, {"y", 180.0}}}})),
          object_event(with(kHouse, {{"id", 6}, {"position", {{"x", 120.0}, {"y", 180.0}}}})),
          object_event(with(kLake, {{"id", 7}, {"position", {{"x", 320.0}, {"y", 280.0}}}}))},
         add, true},
        {"an unknown id copies nothing", &scenery, {}, "duplicate_scenery_objects",
         json{{"ids", {0, 9}}, {"offset", {{"x", 20}, {"y", -20}}}}, 400, error("Scenery object not found"), {}, add,
         false},
        {"a copy shifted past the largest number", &scenery, {}, "duplicate_scenery_objects",
         json{{"ids", {0, 4}}, {"offset", {{"x", 1.0e308}, {"y", 0}}}}, 400, error("scenery.error.invalid_position"),
         {}, add, false},
        {"no ids", &scenery, {}, "duplicate_scenery_objects", json{{"ids", json::array()}, {"offset", {0, 0}}}, 200,
         "[]", {}, add, true},
        {"past the last id nothing is copied", &full, {}, "duplicate_scenery_objects",
         json{{"ids", {4294967294u}}, {"offset", {1, 1}}}, 400, error("no free id left in the collection"), {}, add,
         false},

        // Heights.
        {"point kinds take it in every z, the others as their altitude; off the terrain", &scenery, {},
         "set_scenery_altitude", json{{"ids", {2, 3, 1}}, {"altitude", 12.345}}, 200, "null",
         {object_event(with(kRoad, {{"kind", road_kind({point(0, 0, 12.3), point(100, 0, 12.3)})}})),
          object_event(with(kLake, {{"altitude", 12.3}})), object_event(without(with(kTree, {{"altitude", 12.3}}), "on_terrain"))},
         edit, true},
        {"a known and an unknown id change neither", &scenery, {}, "set_scenery_altitude",
         json{{"ids", {0, 7}}, {"altitude", 5}}, 400, error("Scenery object 7 not found"), {}, edit, false},
        {"an altitude past the limit, even for no ids", &scenery, {}, "set_scenery_altitude",
         json{{"ids", json::array()}, {"altitude", -10000.1}}, 400, error("scenery.error.invalid_altitude"), {}, edit,
         false},
        {"no ids", &scenery, {}, "set_scenery_altitude", json{{"ids", json::array()}, {"altitude", 5}}, 200, "null",
         {}, edit, true},
        {"onto the terrain, heights kept", &scenery, {}, "set_scenery_on_terrain", json{{"ids", {2, 0}}}, 200, "null",
         {object_event(with(kRoad, {{"on_terrain", true}})), object_event(with(kHouse, {{"on_terrain", true}}))}, edit,
         true},
        {"onto the terrain with an unknown id", &scenery, {}, "set_scenery_on_terrain", json{{"ids", {0, 12}}}, 400,
         error("Scenery object 12 not found"), {}, edit, false},
        {"nothing onto the terrain", &scenery, {}, "set_scenery_on_terrain", json{{"ids", json::array()}}, 200, "null",
         {}, edit, true},

        // Structures: the whole map every time.
        {"None is a choice of its own", &scenery, {}, "set_track_structures", json{{"tracks", {10, 3}}, {"choice", "None"}},
         200, "null", {{"scenery.structures", {{"3", "None"}, {"5", "Piers"}, {"10", "None"}}}}, structures_step, true},
        {"a choice as an object of its name", &scenery, {}, "set_track_structures",
         json{{"tracks", {7}}, {"choice", {{"Viaduct", nullptr}}}}, 200, "null",
         {{"scenery.structures", {{"5", "Piers"}, {"7", "Viaduct"}, {"10", "Tunnel"}}}}, structures_step, true},
        {"null removes the entries, down to an empty map", &scenery, {}, "set_track_structures",
         json{{"tracks", {5, 10, 11}}, {"choice", nullptr}}, 200, "null", {{"scenery.structures", json::object()}},
         structures_step, true},
        {"an absent choice is automatic too", &scenery, {}, "set_track_structures", json{{"tracks", {5}}}, 200, "null",
         {{"scenery.structures", {{"10", "Tunnel"}}}}, structures_step, true},
        {"no tracks still send the map", &scenery, {}, "set_track_structures",
         json{{"tracks", json::array()}, {"choice", "Piers"}}, 200, "null",
         {{"scenery.structures", structures}}, structures_step, true},
        {"a choice in lower case does not read", &scenery, {}, "set_track_structures",
         json{{"tracks", {5}}, {"choice", "none"}}, 400, "", {}, "", false},
    };
    run_cases(program, cases);

    // A refused edit's step undoes to the same scenery; an edit's step puts
    // the old one back.
    load(program, scenery);
    // The whole reply is kept, id counter included, so the comparisons after each undo cover more
    // than the objects.
    const json before = json::parse(program.invoke("get_scenery").body);
    EXPECT_EQ(before["structures"], structures);
    EXPECT_EQ(before["objects"]["entities"]["0"], kHouse);
    // Object 7 does not exist. The refusal still leaves a step, and the undo below takes back that
    // step without changing the scenery.
    EXPECT_EQ(program.invoke("set_scenery_altitude", R"({"ids":[7],"altitude":1})").status, 400);
    EXPECT_EQ(program.invoke("undo").body, "true");
    EXPECT_EQ(json::parse(program.invoke("get_scenery").body), before);
    // The copy gets id 5, so the refused edit and its undo have not moved the counter on.
    EXPECT_EQ(program.invoke("duplicate_scenery_objects", R"({"ids":[0],"offset":{"x":1,"y":1}})").body, "[5]");
    EXPECT_EQ(program.invoke("undo").body, "true");
    // The counter is part of the compared value, so undoing the copy has to give id 5 back as well
    // as remove the object.
    EXPECT_EQ(json::parse(program.invoke("get_scenery").body), before);
}

// ---------------------------------------------------------------- baseboard and terrain

json corners(std::vector<std::pair<double, double>> list) {
    // Starting from an array makes an empty list come out as [] and not as null.
    json out = json::array();
    for (auto [x, y] : list) out.push_back({{"x", x}, {"y", y}});
    return out;
}
// Without margins the list is empty, which is not the same as one null for each edge. A baseboard
// read from a file keeps the empty list, while one that went through set_baseboard is expected
// with an entry per edge.
json board(std::vector<std::pair<double, double>> list, json margins = json::array()) {
    return json{{"outline", corners(std::move(list))}, {"edge_margins", std::move(margins)}};
}
// Goes through a vector so that n decides the length; four nulls are the stored margins of a
// four-cornered board that was given none.
json nulls(std::size_t n) { return json(std::vector<json>(n, nullptr)); }

// Its corners already run in the direction in which outlines are stored, so setting it gives back
// the same order; only the clockwise case sees its corners turned round.
const json kSquare = board({{0, 0}, {100, 0}, {100, 100}, {0, 100}});

// A terrain whose heights are all different from their neighbours', so a shifted or transposed
// grid cannot pass for the right one.
Terrain grid(double ox, double oy, double cell, std::uint32_t cols, std::uint32_t rows) {
    Terrain t = new_terrain(ox, oy, cell, cols, rows).value();
    // Each point's height tells where it came from: 100 × column + row.
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < cols; ++c) t.heights[r * cols + c] = static_cast<std::int16_t>(100 * c + r);
    return t;
}

// The value the page receives for a terrain, with the heights packed into one text. Comparing it
// therefore compares every height at once.
json terrain_value(const Terrain& t) {
    json v{{"origin", {{"x", t.origin.x}, {"y", t.origin.y}}},
           {"cell_size", t.cell_size},
           {"cols", t.cols},
           {"rows", t.rows},
           {"heights", encode_heights(t.heights)}};
    // "free" is written only when at least one flag is set, so a layer of zeros and no layer at
    // all give the same value.
    if (t.any_free()) v["free"] = encode_free_flags(t.free);
    return v;
}

// Puts the two parts straight into a project, without the commands under test, so a fixture does
// not depend on set_baseboard or create_terrain working. An absent part stays as
// create_default_project leaves it.
Project landscape_project(std::optional<json> baseboard, std::optional<Terrain> terrain) {
    Project p = create_default_project();
    // Read by the reader for stored baseboards, which leaves an empty margin list empty; the
    // get_baseboard case relies on that.
    if (baseboard) p.baseboard = baseboard_from_value(*parse_json(baseboard->dump())).value();
    p.scenery.terrain = std::move(terrain);
    return p;
}

std::string b64(const std::vector<std::uint8_t>& bytes) { return base64_encode(bytes); }

// Checks set_baseboard and get_baseboard on a project with nothing, one with the square, and one
// with the square and a terrain. The last matters because a baseboard may not be removed from
// under a terrain, and a changed outline carries the terrain along.
TEST(LandscapeProgram, Baseboard) {
    testing::TempDir data;
    const fs::path bare = data.path() / "bare.fvx";
    const fs::path boarded = data.path() / "boarded.fvx";
    const fs::path terrain = data.path() / "terrain.fvx";
    save(landscape_project(std::nullopt, std::nullopt), bare);
    save(landscape_project(kSquare, std::nullopt), boarded);
    // A grid whose points at x 0 to 100 and y 0 to 100 fit the square exactly.
    const Terrain eleven = grid(0, 0, 10, 11, 11);
    save(landscape_project(kSquare, eleven), terrain);
    Program program(data.path());
    ASSERT_TRUE(program.ready());

    const std::string edit = "Undo Edit Baseboard";
    // A null inside means removal, and so does leaving the key out altogether.
    auto set = [](json b) { return json{{"baseboard", std::move(b)}}; };
    // Unlike a refused scenery edit, a refused baseboard leaves no undo step, so the label is
    // empty in each of these rows.
    auto refused = [&](std::string name, json b, const std::string& key) {
        return Case{std::move(name), &boarded, {}, "set_baseboard", set(std::move(b)), 400, error(key), {}, "", false};
    };
    // Re-gridded to the box (-15, 5) to (52, 48): origin (-20, 0), 9 × 6
    // points; new column j is old column j - 2, and columns 0 and 1 are new.
    Terrain regridded = new_terrain(-20, 0, 10, 9, 6).value();
    // Column 2 of the new grid is at x = -20 + 2 × 10 = 0, which is old column 0, so it gets the
    // heights 0 to 5. The last column, 8, is old column 6 at x = 60 and gets 600 to 605. Both
    // grids share the same 10 spacing and line up, so heights are carried over as they are, and
    // columns 0 and 1 keep the flat height of a new terrain.
    for (std::uint32_t r = 0; r < 6; ++r)
        for (std::uint32_t c = 2; c < 9; ++c) regridded.heights[r * 9 + c] = static_cast<std::int16_t>(100 * (c - 2) + r);
    // Its edges are off the 10 grid on purpose: the box has to be widened to -20 and 0 on the low
    // sides and to 60 and 50 on the high ones.
    const json wide = board({{-15, 5}, {52, 5}, {52, 48}, {-15, 48}});
    const json wide_stored = board({{-15, 5}, {52, 5}, {52, 48}, {-15, 48}}, nulls(4));

    // In the clockwise case the given edges are left 1, top 2, right null and bottom 4. Reversing
    // the corners makes the stored order right, top, left, bottom, hence the margins null, 2, 1,
    // 4: a plain reversal of the list would put them on the wrong sides. In the too large case,
    // 10000 at a spacing of 10 needs 1001 × 1001 = 1002001 points, and the refusal must leave the
    // baseboard unchanged too.
    const std::vector<Case> cases = {
        {"removing no baseboard does nothing at all", &bare, {}, "set_baseboard", set(nullptr), 200, "null", {}, "",
         false},
        {"removing the baseboard", &boarded, {}, "set_baseboard", set(nullptr), 200, "null", {{"baseboard", nullptr}},
         "Undo Delete Baseboard", true},
        {"an absent baseboard is a removal", &boarded, {}, "set_baseboard", json::object(), 200, "null",
         {{"baseboard", nullptr}}, "Undo Delete Baseboard", true},
        {"a terrain needs its baseboard", &terrain, {}, "set_baseboard", set(nullptr), 400,
         error("baseboard.error.terrain_needs_it"), {}, "", false},
        {"a clockwise outline is turned, each margin staying on its side, corners rounded", &bare, {}, "set_baseboard",
         set(json{{"outline", corners({{0, 0}, {0, 100}, {100, 100}, {100.04, -2.25}})},
                  {"margin", 5},
                  {"edge_margins", {1, 2, nullptr, 4}}}),
         200, "null",
         {{"baseboard", {{"outline", corners({{100.0, -2.3}, {100.0, 100.0}, {0.0, 100.0}, {0.0, 0.0}})},
                         {"margin", 5.0},
                         {"edge_margins", {nullptr, 2.0, 1.0, 4.0}}}}},
         edit, true},
        {"a template kept beside the outline", &bare, {}, "set_baseboard",
         set(with(kSquare, {{"template", {{"type", "L"}, {"origin", {0, 0}}, {"width", 100}, {"depth", 100},
                                          {"x_arm", 30}, {"y_arm", 40}, {"orientation", 90}}}})),
         200, "null",
         {{"baseboard", with(board({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, nulls(4)),
                             {{"template", {{"type", "L"}, {"origin", {{"x", 0.0}, {"y", 0.0}}}, {"width", 100.0},
                                            {"depth", 100.0}, {"x_arm", 30.0}, {"y_arm", 40.0}, {"orientation", 90}}}})}},
         edit, true},
        refused("two corners", board({{0, 0}, {100, 0}}), "baseboard.error.corners"),
        refused("a template that does not fit", with(kSquare, {{"template", {{"type", "L"}, {"origin", {0, 0}},
                                                                               {"width", 100}, {"depth", 100},
                                                                               {"x_arm", 30}, {"y_arm", 40},
                                                                               {"orientation", 45}}}}),
                "baseboard.error.invalid"),
        refused("three margins for four edges", board({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {1, 2, 3}),
                "baseboard.error.invalid"),
        refused("a negative margin", with(kSquare, {{"margin", -1}}), "baseboard.error.invalid_margin"),
        refused("an edge of half a millimetre", board({{0, 0}, {0.5, 0}, {0, 10}}), "baseboard.error.degenerate"),
        refused("a bow tie", board({{0, 0}, {100, 100}, {100, 0}, {0, 100}}), "baseboard.error.self_intersecting"),
        {"the terrain follows the outline, reported after the baseboard", &terrain, {}, "set_baseboard", set(wide),
         200, "null", {{"baseboard", wide_stored}, {"scenery.terrain", terrain_value(regridded)}}, edit, true},
        {"the same outline again re-grids to an equal terrain: no terrain event", &terrain, {}, "set_baseboard",
         set(kSquare), 200, "null", {{"baseboard", board({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, nulls(4))}}, edit,
         true},
        {"a terrain too large to follow changes nothing", &terrain, {}, "set_baseboard",
         set(board({{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}})), 400, error("terrain.error.too_large"), {}, "",
         false},
        {"the stored baseboard as text", &boarded, {}, "get_baseboard", json::object(), 200,
         R"({"outline":[{"x":0.0,"y":0.0},{"x":100.0,"y":0.0},{"x":100.0,"y":100.0},{"x":0.0,"y":100.0}],)"
         R"("edge_margins":[]})",
         {}, "", false},
        {"no baseboard", &bare, {}, "get_baseboard", json::object(), 200, "null", {}, "", false},
    };
    run_cases(program, cases);
}

// Covers create_terrain, apply_terrain_patch and delete_terrain by table, then what a table row
// cannot show: the stored scenery after a patch, a single undo for two changed parts, and the
// baseboard staying put.
TEST(LandscapeProgram, Terrain) {
    testing::TempDir data;
    const fs::path bare = data.path() / "bare.fvx";
    const fs::path boarded = data.path() / "boarded.fvx";
    const fs::path terrain = data.path() / "terrain.fvx";
    const fs::path flagged = data.path() / "flagged.fvx";
    save(landscape_project(std::nullopt, std::nullopt), bare);
    save(landscape_project(kSquare, std::nullopt), boarded);
    const Terrain eleven = grid(0, 0, 10, 11, 11);
    save(landscape_project(kSquare, eleven), terrain);
    // Points 0 and 12 (column 1 of row 1) flagged.
    Terrain with_flags = eleven;
    // One flag for each of the 11 × 11 = 121 points, in the same order as the heights.
    with_flags.free.assign(121, 0);
    // Index 12 is 1 × 11 + 1. Having one flag at the corner and one further in lets a patch of one
    // row clear the first and leave the second.
    with_flags.free[0] = with_flags.free[12] = 1;
    save(landscape_project(kSquare, with_flags), flagged);
    Program program(data.path());
    ASSERT_TRUE(program.ready());

    const std::string create = "Undo Create Terrain", sculpt = "Undo Sculpt Terrain";
    // The origin may be a pair such as [0, 0] or an object with x and y; the stored terrain has
    // the object form. A null baseboard means that none is given, and then the project has to have
    // one.
    auto grid_args = [](json origin, double cell, std::uint32_t cols, std::uint32_t rows, json baseboard) {
        return json{{"origin", std::move(origin)}, {"cellSize", cell}, {"cols", cols}, {"rows", rows},
                    {"baseboard", std::move(baseboard)}};
    };
    // The sizes and the number of heights are not compared here, so that the cases can build
    // patches that do not fit together.
    auto patch = [](std::uint32_t col, std::uint32_t row, std::uint32_t cols, std::uint32_t rows,
                    std::vector<std::int16_t> heights, std::optional<std::vector<std::uint8_t>> free = std::nullopt) {
        json a{{"col", col}, {"row", row}, {"cols", cols}, {"rows", rows}, {"heights", encode_heights(heights)}};
        // Without flags the key is left out. A patch without it, or with null, keeps the flags
        // there are, while a list of zeros clears them.
        if (free) a["free"] = b64(*free);
        return a;
    };
    // The value of a new terrain with no heights set, for comparing with what create_terrain
    // stores.
    auto flat = [](double ox, double oy, double cell, std::uint32_t cols, std::uint32_t rows) {
        return terrain_value(new_terrain(ox, oy, cell, cols, rows).value());
    };
    // Works on a copy of t, so the shared fixtures stay as they are. The pairs give a point's
    // index, row × columns + column, and its new value.
    auto patched = [&](Terrain t, std::vector<std::pair<std::size_t, std::int16_t>> heights,
                       std::vector<std::pair<std::size_t, std::uint8_t>> flags = {}) {
        for (auto [i, h] : heights) t.heights[i] = h;
        // A layer is made only when flags are given and t has none. Cases that change heights
        // alone therefore expect no "free" for a terrain without flags.
        if (!flags.empty() && t.free.empty()) t.free.assign(t.heights.size(), 0);
        for (auto [i, f] : flags) t.free[i] = f;
        // A layer whose last flag was cleared is dropped again by terrain_value.
        return terrain_value(t);
    };
    // Used as the baseboard given along with a terrain. It differs from the square, so the result
    // shows which of the two was kept.
    const json wide = board({{-15, 5}, {52, 5}, {52, 48}, {-15, 48}});

    // The patch at column 1, row 2 starts at index 2 × 11 + 1 = 23 and fills 23, 24, 34 and 35.
    // For the column 4294967295, adding the width of 1 in 32 bits would wrap to 0 and seem to fit,
    // yet it must be refused. A flag of 7 is stored as 1. Texts are decoded before the terrain is
    // looked for, so a bad one on the bare project reports invalid_heights and not no_terrain.
    const std::vector<Case> cases = {
        // Creation: the grid is checked first, then the baseboard.
        {"a cell size of 1 without any baseboard", &bare, {}, "create_terrain",
         grid_args({0, 0}, 1, 1, 10, nullptr), 400, error("terrain.error.invalid_cell_size"), {}, "", false},
        {"one column without any baseboard", &bare, {}, "create_terrain", grid_args({0, 0}, 2, 1, 10, nullptr), 400,
         error("terrain.error.invalid_size"), {}, "", false},
        {"a cell size of 100.5", &boarded, {}, "create_terrain", grid_args({0, 0}, 100.5, 10, 10, nullptr), 400,
         error("terrain.error.invalid_cell_size"), {}, "", false},
        {"1000 × 1001 points", &boarded, {}, "create_terrain", grid_args({0, 0}, 2, 1000, 1001, nullptr), 400,
         error("terrain.error.too_large"), {}, "", false},
        {"no baseboard anywhere", &bare, {}, "create_terrain", grid_args({0, 0}, 10, 11, 11, nullptr), 400,
         error("terrain.error.no_baseboard"), {}, "", false},
        {"a given baseboard that is refused", &bare, {}, "create_terrain",
         grid_args({0, 0}, 10, 11, 11, board({{0, 0}, {1, 0}})), 400, error("baseboard.error.corners"), {}, "",
         false},
        {"a given baseboard stored with the terrain, reported first", &bare, {}, "create_terrain",
         grid_args({{"x", -15}, {"y", 5}}, 10, 8, 5, wide), 200, "null",
         {{"baseboard", board({{-15, 5}, {52, 5}, {52, 48}, {-15, 48}}, nulls(4))},
          {"scenery.terrain", flat(-15, 5, 10, 8, 5)}},
         create, true},
        {"the project's baseboard wins over a given one; the origin rounded", &boarded, {}, "create_terrain",
         grid_args({{"x", 12.34}, {"y", -5.25}}, 100, 2, 2, wide), 200, "null",
         {{"scenery.terrain", flat(12.3, -5.3, 100, 2, 2)}}, create, true},
        {"a new terrain replaces the old one, flat", &terrain, {}, "create_terrain",
         grid_args({0, 0}, 5, 21, 21, nullptr), 200, "null", {{"scenery.terrain", flat(0, 0, 5, 21, 21)}}, create,
         true},

        // Patches.
        {"a rectangle of heights", &terrain, {}, "apply_terrain_patch", patch(1, 2, 2, 2, {1, -2, 3, 4}), 200, "null",
         {{"scenery.terrain", patched(eleven, {{23, 1}, {24, -2}, {34, 3}, {35, 4}})}}, sculpt, true},
        {"the last column and row", &terrain, {}, "apply_terrain_patch", patch(10, 10, 1, 1, {-7}), 200, "null",
         {{"scenery.terrain", patched(eleven, {{120, -7}})}}, sculpt, true},
        {"one column wider than the grid", &terrain, {}, "apply_terrain_patch", patch(10, 0, 2, 1, {1, 2}), 400,
         error("terrain.error.invalid_patch"), {}, "", false},
        {"a column past the end of the numbers", &terrain, {}, "apply_terrain_patch",
         patch(4294967295u, 0, 1, 1, {1}), 400, error("terrain.error.invalid_patch"), {}, "", false},
        {"one row too many", &terrain, {}, "apply_terrain_patch", patch(0, 10, 1, 2, {1, 2}), 400,
         error("terrain.error.invalid_patch"), {}, "", false},
        {"an empty rectangle", &terrain, {}, "apply_terrain_patch", patch(0, 0, 0, 2, {}), 400,
         error("terrain.error.invalid_patch"), {}, "", false},
        {"heights that do not fill the rectangle", &terrain, {}, "apply_terrain_patch", patch(0, 0, 2, 2, {1, 2, 3}),
         400, error("terrain.error.invalid_patch"), {}, "", false},
        {"flags that do not match the heights", &terrain, {}, "apply_terrain_patch",
         patch(0, 0, 2, 1, {1, 2}, std::vector<std::uint8_t>{1}), 400, error("terrain.error.invalid_patch"), {}, "",
         false},
        {"heights of three bytes, even without a terrain", &bare, {}, "apply_terrain_patch",
         json{{"col", 0}, {"row", 0}, {"cols", 1}, {"rows", 1}, {"heights", b64({1, 2, 3})}}, 400,
         error("terrain.error.invalid_heights"), {}, "", false},
        {"heights that are not Base64", &terrain, {}, "apply_terrain_patch",
         json{{"col", 0}, {"row", 0}, {"cols", 1}, {"rows", 1}, {"heights", "AQ!="}}, 400,
         error("terrain.error.invalid_heights"), {}, "", false},
        {"flags that are not Base64", &terrain, {}, "apply_terrain_patch",
         with(patch(0, 0, 1, 1, {1}), {{"free", "%%%%"}}), 400, error("terrain.error.invalid_heights"), {}, "", false},
        {"valid texts and no terrain", &boarded, {}, "apply_terrain_patch", patch(0, 0, 1, 1, {1}), 400,
         error("terrain.error.no_terrain"), {}, "", false},
        {"flags set on a terrain without any", &terrain, {}, "apply_terrain_patch",
         patch(0, 0, 2, 1, {5, 6}, std::vector<std::uint8_t>{0, 7}), 200, "null",
         {{"scenery.terrain", patched(eleven, {{0, 5}, {1, 6}}, {{1, 1}})}}, sculpt, true},
        {"flags all clear on a terrain without any leave it without", &terrain, {}, "apply_terrain_patch",
         patch(0, 0, 2, 1, {5, 6}, std::vector<std::uint8_t>{0, 0}), 200, "null",
         {{"scenery.terrain", patched(eleven, {{0, 5}, {1, 6}})}}, sculpt, true},
        {"a patch clears as well as sets inside its rectangle", &flagged, {}, "apply_terrain_patch",
         patch(0, 0, 2, 1, {0, 100}, std::vector<std::uint8_t>{0, 1}), 200, "null",
         {{"scenery.terrain", patched(with_flags, {}, {{0, 0}, {1, 1}})}}, sculpt, true},
        {"clearing the last flags empties the layer", &flagged, {}, "apply_terrain_patch",
         patch(0, 0, 2, 2, {0, 100, 1, 101}, std::vector<std::uint8_t>{0, 0, 0, 0}), 200, "null",
         {{"scenery.terrain", terrain_value(eleven)}}, sculpt, true},
        {"a patch without flags keeps them", &flagged, {}, "apply_terrain_patch", patch(0, 0, 1, 1, {9}), 200, "null",
         {{"scenery.terrain", patched(with_flags, {{0, 9}})}}, sculpt, true},
        {"a null free keeps them too", &flagged, {}, "apply_terrain_patch",
         with(patch(0, 0, 1, 1, {9}), {{"free", nullptr}}), 200, "null",
         {{"scenery.terrain", patched(with_flags, {{0, 9}})}}, sculpt, true},

        // Deletion.
        {"deleting the terrain keeps the baseboard", &terrain, {}, "delete_terrain", json::object(), 200, "null",
         {{"scenery.terrain", nullptr}}, "Undo Delete Terrain", true},
        {"deleting no terrain", &boarded, {}, "delete_terrain", json::object(), 200, "null", {}, "", false},
    };
    run_cases(program, cases);

    // Without flags the saved terrain has no "free" either.
    load(program, flagged);
    // The heights sent are the ones already there for points 0, 1, 11 and 12, so only the flags
    // change, and both set flags lie inside the rectangle.
    ASSERT_EQ(program.invoke("apply_terrain_patch",
                             patch(0, 0, 2, 2, {0, 100, 1, 101}, std::vector<std::uint8_t>{0, 0, 0, 0}).dump())
                  .body,
              "null");
    // Reads the terrain back from the scenery, since the table only saw the event.
    EXPECT_EQ(json::parse(program.invoke("get_scenery").body)["terrain"], terrain_value(eleven));

    // One undo step takes back the terrain and the baseboard stored with it.
    load(program, bare);
    ASSERT_EQ(program.invoke("create_terrain", grid_args({0, 0}, 10, 8, 5, wide).dump()).body, "null");
    // Makes sure that the baseboard was stored at all; without this the null after the undo would
    // prove nothing.
    EXPECT_NE(program.invoke("get_baseboard").body, "null");
    EXPECT_EQ(program.invoke("undo").body, "true");
    EXPECT_EQ(program.invoke("get_baseboard").body, "null");
    // The scenery is back to the text of a new project, with no "terrain" key left.
    EXPECT_EQ(program.invoke("get_scenery").body, R"({"objects":{"next_id":0,"entities":{}}})");
    // An empty Undo item shows that the baseboard and the terrain shared one step and that no
    // second one is waiting.
    EXPECT_EQ(program.undo_item(), "");

    // The project's baseboard stays as it was when another one is given, and
    // after a terrain is deleted.
    load(program, boarded);
    // Kept as text, so the comparisons below would also notice a baseboard that was stored anew,
    // with a null for each edge in place of the empty margin list.
    const std::string square = program.invoke("get_baseboard").body;
    ASSERT_EQ(program.invoke("create_terrain", grid_args({0, 0}, 10, 11, 11, wide).dump()).body, "null");
    // The command accepted the wider board in its arguments but did not put it in place of the
    // project's own.
    EXPECT_EQ(program.invoke("get_baseboard").body, square);
    ASSERT_EQ(program.invoke("delete_terrain").body, "null");
    // The terrain goes alone; the opposite order, removing the baseboard first, is refused in the
    // baseboard cases.
    EXPECT_EQ(program.invoke("get_baseboard").body, square);
}

}  // namespace
}  // namespace ferrovanta::landscape_program_test
