// Levels, track-end altitudes, ramps and the project's grade limits through
// the headless program, on small layouts saved as project files and opened
// afresh for every case: each case's reply, the events the page receives, the
// Undo item of the Edit menu and the title's "*".
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "elevation/elevation.h"
#include "json/writer.h"
#include "project/project.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/small_layout.h"
#include "support/temp_dir.h"

namespace ferrovanta::elevation_program_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::SmallLayout;

// An event as the tables name it: the path of a "project-update" or the
// name of any other event, with a summary of its value.
using Event = std::pair<std::string, json>;

// Track reports shrink to their port altitudes, scenery objects to their
// heights; everything else is kept whole.
json summary(const std::string& path, const json& value) {
    // A track whose JSON has no port_altitudes is summed up as {}, which is also what the tables
    // expect of a track whose heights were all cleared.
    if (path.starts_with("infra.tracks.entities.")) return value.value("port_altitudes", json::object());
    if (path.starts_with("scenery.objects.entities.")) {
        // Collects the z of each point in order, from whichever of the two lists the object has. A
        // house has neither and gives an empty array.
        json heights = json::array();
        const json& kind = value["kind"];
        for (const char* key : {"points", "outline"})
            if (kind.contains(key))
                for (const json& p : kind[key]) heights.push_back(p["z"]);
        // An altitude absent from the object's JSON becomes null, as the tables expect for the
        // road.
        return json{{"altitude", value.value("altitude", json())}, {"z", heights}};
    }
    return value;
}

using Program = testing::HeadlessProgram;

// Each case loads its file again, and no command in the tables writes to it, so what is saved here
// stays the starting state for the whole table.
void save(SmallLayout& layout, const fs::path& path) {
    std::string text;
    ASSERT_TRUE(write_project_json_pretty(layout.project(), text));
    testing::write_file(path, text);
}

// Port altitudes as the track's JSON holds them, by end index.
json heights(const SmallLayout& l, TrackID t, std::map<std::size_t, double> by_end) {
    // Keys are port ids written as text, looked up from the end index. An end at height 0 has to
    // be left out of by_end, because the program stores no entry for 0: {{1, 40}} stands for a
    // track whose other ends are all at 0.
    json out = json::object();
    for (const auto& [i, v] : by_end) out[std::to_string(l.end(t, i).port.value)] = v;
    return out;
}

// The prefixes here and in object_path must agree with those that summary() tests, or the event
// would be compared whole.
std::string track_path(TrackID t) { return "infra.tracks.entities." + std::to_string(t.value); }
std::string object_path(std::uint32_t id) { return "scenery.objects.entities." + std::to_string(id); }

// One row of a table: what to load, what to run, and everything that must be seen afterwards.
// run_cases() reads the fields in this order of events.
struct Case {
    std::string name;
    // Points at a path held by the test body, which has to outlive the table. A pointer lets rows
    // of one table start from different files.
    const fs::path* project;
    std::vector<std::pair<std::string, std::string>> before;  // commands run first, their events not counted
    std::string command;
    std::string args;
    int status;
    std::string reply;  // exact text; empty: not compared
    // The complete list in order of arrival. An empty list therefore claims that the command sent
    // nothing.
    std::vector<Event> events;
    std::string undo;  // the Undo item's label, "" when disabled
    bool dirty;
};

// Rows do not build on one another: each loads its file, runs its preparation, throws away the
// events so far and only then runs the command under test. A failed load or preparation returns
// from here and skips the remaining rows, while a failed comparison lets the table go on.
void run_cases(Program& program, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.project->filename().string();
        // Loads even over the unsaved changes of the row before, and empties the undo history:
        // rows that change nothing expect no Undo label even when they follow an edit.
        ASSERT_EQ(program.invoke("load_project", json{{"path", c.project->string()}}.dump()).status, 200);
        for (const auto& [command, args] : c.before) ASSERT_EQ(program.invoke(command, args).status, 200) << command;
        (void)program.events(summary);
        const auto reply = program.invoke(c.command, c.args);
        EXPECT_EQ(reply.status, c.status);
        // Used where only the status matters, as for the map key that is no port id.
        if (!c.reply.empty()) {
            EXPECT_EQ(reply.body, c.reply);
        }
        // Compares contents and order at once, so an extra, missing or swapped event fails the
        // row.
        EXPECT_EQ(program.events(summary), c.events);
        // Independent of the "*" below: some refused edits leave an undo step behind although the
        // project stays unchanged, whereas arguments of a wrong type are turned down before any
        // step is taken.
        EXPECT_EQ(program.undo_item(), c.undo);
        EXPECT_EQ(program.shell_get("title"), "Ferrovanta - " + file + (c.dirty ? "*" : ""));
    }
}

// Creating, updating and deleting a level share this one label.
constexpr const char* kEditLevels = "Undo Edit Levels";

// ---------------------------------------------------------------- levels

// Levels ground (0 mm), deck (100), upper (200), attic (300). Flat f1 on the
// deck, ramp r1 - r2 up to flat f2 on the upper level; p1 - p2 slope through
// the deck's height; g stores no height. Scenery: a house and a road on the
// deck, a house on the terrain, a tree in the attic.
struct Levels {
    explicit Levels(bool linked) {
        // Heights of end 0 and end 1 for each track. By index in tracks: 0 is f1, 1 and 2 are r1
        // and r2, 3 is f2, 4 and 5 are p1 and p2, 6 is g. Joined ends have equal heights, such as
        // the 150 between r1 and r2.
        const std::pair<double, double> ends[] = {{100, 100}, {100, 150}, {150, 200}, {200, 200},
                                                  {50, 100},  {100, 150}, {0, 0}};
        for (auto [a, b] : ends) {
            const TrackID t = l.straight(100);
            set_port_altitude(l.infra(), t, l.end(t, 0).port, a);
            set_port_altitude(l.infra(), t, l.end(t, 1).port, b);
            tracks.push_back(t);
        }
        // Without the joins the heights are the same, but nothing tells a ramp's foot from a slope
        // that merely passes the deck's height. The two forms must therefore react differently
        // when the deck moves.
        if (linked) {
            l.chain({tracks[0], tracks[1], tracks[2], tracks[3]});
            l.chain({tracks[4], tracks[5]});
        }
        // The 0 in Level is no real id: adding them in this order numbers them 0 to 3, which the
        // tables use in their arguments.
        for (auto [name, h] : {std::pair{"ground", 0.0}, {"deck", 100.0}, {"upper", 200.0}, {"attic", 300.0}})
            (void)l.infra().levels.add_entity(Level{0, name, h});
        auto object = [&](SceneryKind kind, double altitude, bool on_terrain) {
            SceneryObject o;
            o.kind = std::move(kind);
            o.altitude = altitude;
            o.on_terrain = on_terrain;
            return l.project().scenery.objects.add_entity(std::move(o)).value();
        };
        house = object(SceneryKind{SceneryHouse{}}, 100, false);
        SceneryRoad street;
        // Only the first point lies at the deck's 100 mm. The second, at 40, shows that a road
        // moves point by point and not as a whole.
        street.points = {{0, 0, 100}, {50, 0, 40}};
        road = object(SceneryKind{street}, 0, false);
        // Has the deck's altitude but stands on the terrain, so no row expects an event for it
        // when the deck moves or goes.
        terrain_house = object(SceneryKind{SceneryHouse{}}, 100, true);
        tree = object(SceneryKind{SceneryTree{}}, 300, false);
    }
    SmallLayout l;
    std::vector<TrackID> tracks;
    std::uint32_t house, road, terrain_house, tree;
};

// next_id defaults to 4, the value after the four levels of the layout. Rows that create a level
// have to state 5.
json levels_value(std::vector<std::tuple<std::uint32_t, std::string, double>> levels, std::uint32_t next_id = 4) {
    json entities = json::object();
    for (const auto& [id, name, altitude] : levels)
        entities[std::to_string(id)] = json{{"id", id}, {"name", name}, {"altitude", altitude}};
    return json{{"next_id", next_id}, {"entities", entities}};
}

TEST(ElevationProgram, Levels) {
    testing::TempDir data;
    // Both are built in the same order and so have the same ids. That is why the expectations for
    // the loose file can use the ids of the linked one.
    Levels linked(true), loose(false);
    const fs::path levels_file = data.path() / "levels.fvx";
    const fs::path loose_file = data.path() / "loose.fvx";
    save(linked.l, levels_file);
    save(loose.l, loose_file);
    Program program(data.path());
    ASSERT_TRUE(program.ready());

    const SmallLayout& l = linked.l;
    const auto& t = linked.tracks;
    const json all = levels_value({{0, "ground", 0.0}, {1, "deck", 100.0}, {2, "upper", 200.0}, {3, "attic", 300.0}});
    // The altitude is 120.0 although one row sends 120.0004: level altitudes are rounded to a
    // thousandth.
    const json deck_at = [&] {
        json v = all;
        v["entities"]["1"] = json{{"id", 1}, {"name", "main deck"}, {"altitude", 120.0}};
        return v;
    }();
    // next_id stays at 4 here: deleting a level does not give its number back.
    const json without_deck = [&] {
        json v = all;
        v["entities"].erase("1");
        return v;
    }();
    const json without_attic = [&] {
        json v = all;
        v["entities"].erase("3");
        return v;
    }();
    const Event house_at_120{object_path(linked.house), {{"altitude", 120.0}, {"z", json::array()}}};
    // Only the point that stood at 100 follows the deck; the one at 40 stays.
    const Event road_at_120{object_path(linked.road), {{"altitude", nullptr}, {"z", {120.0, 40.0}}}};
    // Expected for a missing target, a null target and the deck itself as target. A target that
    // does not exist gives "Level not found" instead.
    const std::string refused_deck = R"("level.error.has_tracks")";

    // Events come as tracks by ascending id, then the levels, then the scenery. When the linked
    // deck rises to 120, the ramp keeps its top at 200: 80 mm over two tracks of 100 give 0.4 per
    // mm, so their joint moves from 150 to 120 + 40 = 160. p1 and p2 meet at 100 but slope on
    // through it, so they stay. In the loose file each end at 100 moves alone: r1 becomes 120 to
    // 150, and p1 and p2 change too. Moving the deck onto the upper level puts the ramp's foot at
    // 200, so it becomes flat.
    const std::vector<Case> cases = {
        {"a move of half a millimetre moves nothing", &levels_file, {}, "update_level",
         R"({"id":1,"name":"deck","altitude":100.5})", 200, "null",
         {{"infra.levels", [&] {
               json v = all;
               // The level itself takes the 100.5, while the tracks and scenery at 100 stay where
               // they are; hence this is the row's only event.
               v["entities"]["1"]["altitude"] = 100.5;
               return v;
           }()}},
         kEditLevels, true},
        {"raising the deck raises its flat track and regrades the ramp to its top", &levels_file, {}, "update_level",
         R"({"id":1,"name":"main deck","altitude":120.0004})", 200, "null",
         {{track_path(t[0]), heights(l, t[0], {{0, 120}, {1, 120}})},
          {track_path(t[1]), heights(l, t[1], {{0, 120}, {1, 160}})},
          {track_path(t[2]), heights(l, t[2], {{0, 160}, {1, 200}})},
          {"infra.levels", deck_at},
          house_at_120,
          road_at_120},
         kEditLevels, true},
        {"with no links every end at the deck moves", &loose_file, {}, "update_level",
         R"({"id":1,"name":"main deck","altitude":120})", 200, "null",
         {{track_path(t[0]), heights(l, t[0], {{0, 120}, {1, 120}})},
          {track_path(t[1]), heights(l, t[1], {{0, 120}, {1, 150}})},
          {track_path(t[4]), heights(l, t[4], {{0, 50}, {1, 120}})},
          {track_path(t[5]), heights(l, t[5], {{0, 120}, {1, 150}})},
          {"infra.levels", deck_at},
          house_at_120,
          road_at_120},
         kEditLevels, true},
        {"updating an unknown level", &levels_file, {}, "update_level", R"({"id":9,"name":"x","altitude":1})", 400,
         R"("Level not found")", {}, kEditLevels, false},
        {"deleting the deck without a target", &levels_file, {}, "delete_level", R"({"id":1})", 400, refused_deck, {},
         kEditLevels, false},
        {"deleting the deck with a null target", &levels_file, {}, "delete_level", R"({"id":1,"moveTo":null})", 400,
         refused_deck, {}, kEditLevels, false},
        {"deleting the deck onto itself", &levels_file, {}, "delete_level", R"({"id":1,"moveTo":1})", 400,
         refused_deck, {}, kEditLevels, false},
        {"deleting the deck onto a missing level", &levels_file, {}, "delete_level", R"({"id":1,"moveTo":9})", 400,
         R"("Level not found")", {}, kEditLevels, false},
        {"deleting a missing level", &levels_file, {}, "delete_level", R"({"id":9,"moveTo":2})", 400,
         R"("Level not found")", {}, kEditLevels, false},
        {"deleting the deck onto the upper level", &levels_file, {}, "delete_level", R"({"id":1,"moveTo":2})", 200,
         "null",
         {{track_path(t[0]), heights(l, t[0], {{0, 200}, {1, 200}})},
          {track_path(t[1]), heights(l, t[1], {{0, 200}, {1, 200}})},
          {track_path(t[2]), heights(l, t[2], {{0, 200}, {1, 200}})},
          {"infra.levels", without_deck},
          {object_path(linked.house), {{"altitude", 200.0}, {"z", json::array()}}},
          {object_path(linked.road), {{"altitude", nullptr}, {"z", {200.0, 40.0}}}}},
         kEditLevels, true},
        {"deleting the attic, which holds no track, takes its scenery to the deck", &levels_file, {}, "delete_level",
         R"({"id":3,"moveTo":1})", 200, "null",
         {{"infra.levels", without_attic}, {object_path(linked.tree), {{"altitude", 100.0}, {"z", json::array()}}}},
         kEditLevels, true},
        {"deleting the attic without a target", &levels_file, {}, "delete_level", R"({"id":3})", 200, "null",
         {{"infra.levels", without_attic}}, kEditLevels, true},
        {"deleting the deck beside its twin moves nothing", &levels_file,
         {{"create_level", R"({"name":"deck twin","altitude":100.3})"}}, "delete_level", R"({"id":1,"moveTo":2})", 200,
         "null",
         {{"infra.levels", [&] {
               json v = without_deck;
               // The twin from the preparation took id 4 and raised next_id to 5. At 100.3 it is
               // only 0.3 mm from the deck, so what stands at 100 stays, even though the target
               // given is the upper level at 200.
               v["next_id"] = 5;
               v["entities"]["4"] = json{{"id", 4}, {"name", "deck twin"}, {"altitude", 100.3}};
               return v;
           }()}},
         kEditLevels, true},
        {"the ground holds the track without heights", &levels_file, {}, "get_tracks_on_level", R"({"id":0})", 200,
         fmt::format("[{}]", t[6].value), {}, "", false},
        {"the deck's tracks, a ramp's foot and a passing slope included", &levels_file, {}, "get_tracks_on_level",
         R"({"id":1})", 200, fmt::format("[{},{},{},{}]", t[0].value, t[1].value, t[4].value, t[5].value), {}, "",
         false},
        {"an unknown level holds nothing", &levels_file, {}, "get_tracks_on_level", R"({"id":9})", 200, "[]", {}, "",
         false},
        {"the collection", &levels_file, {}, "get_levels", "{}", 200,
         R"({"next_id":4,"entities":{"0":{"id":0,"name":"ground","altitude":0.0},)"
         R"("1":{"id":1,"name":"deck","altitude":100.0},)"
         R"("2":{"id":2,"name":"upper","altitude":200.0},"3":{"id":3,"name":"attic","altitude":300.0}}})",
         {}, "", false},
        {"a name as received and a rounded altitude", &levels_file, {}, "create_level",
         R"({"name":"  mezzanine ","altitude":-12.3456})", 200, "4",
         {{"infra.levels", [&] {
               json v = all;
               v["next_id"] = 5;
               // Spaces around the name are kept, and -12.3456 is rounded to -12.346. The new id
               // is also the command's reply.
               v["entities"]["4"] = json{{"id", 4}, {"name", "  mezzanine "}, {"altitude", -12.346}};
               return v;
           }()}},
         kEditLevels, true},
        {"an argument of the wrong type is refused before anything", &levels_file, {}, "delete_level",
         R"({"id":1,"moveTo":"2"})", 400,
         R"("invalid args `moveTo` for command `delete_level`: invalid type: string \"2\", expected u32")", {}, "",
         false},
    };
    run_cases(program, cases);

    // Ids follow one another and are never given again; a twin name and
    // height make a second level.
    ASSERT_EQ(program.invoke("load_project", json{{"path", levels_file.string()}}.dump()).status, 200);
    // The file was loaded afresh with next_id 4. After 4 and 5 are given and 5 is deleted, the
    // next level has to be 6, so the collection ends with a gap at 5.
    EXPECT_EQ(program.invoke("create_level", R"({"name":"same","altitude":50})").body, "4");
    EXPECT_EQ(program.invoke("create_level", R"({"name":"same","altitude":50})").body, "5");
    EXPECT_EQ(program.invoke("delete_level", R"({"id":5})").body, "null");
    EXPECT_EQ(program.invoke("create_level", R"({"name":"same","altitude":50})").body, "6");
    // Parsed before comparing, so this checks the contents; the exact text of the reply is covered
    // by a row of the table.
    EXPECT_EQ(json::parse(program.invoke("get_levels").body)["entities"],
              json::parse(R"({"0":{"id":0,"name":"ground","altitude":0.0},)"
                          R"("1":{"id":1,"name":"deck","altitude":100.0},)"
                          R"("2":{"id":2,"name":"upper","altitude":200.0},)"
                          R"("3":{"id":3,"name":"attic","altitude":300.0},)"
                          R"("4":{"id":4,"name":"same","altitude":50.0},"6":{"id":6,"name":"same","altitude":50.0}})"));

    // A refused edit's step undoes to the same project.
    ASSERT_EQ(program.invoke("load_project", json{{"path", levels_file.string()}}.dump()).status, 200);
    // The refusal still leaves a step, which is why undo answers true here and the levels must
    // come out equal to the starting collection.
    EXPECT_EQ(program.invoke("delete_level", R"({"id":1})").status, 400);
    EXPECT_EQ(program.invoke("undo").body, "true");
    EXPECT_EQ(json::parse(program.invoke("get_levels").body), all);
    // A move undone puts the tracks back.
    EXPECT_EQ(program.invoke("update_level", R"({"id":1,"name":"deck","altitude":120})").body, "null");
    EXPECT_EQ(program.invoke("undo").body, "true");
    // The update had moved r1 to 120 and 160, regraded as in the table. Undo must restore both
    // ends, the joint as well as the foot.
    const auto ramp_foot = program.invoke("get_track", fmt::format(R"({{"id":{}}})", t[1].value));
    EXPECT_EQ(json::parse(ramp_foot.body)["port_altitudes"], heights(l, t[1], {{0, 100}, {1, 150}}));
}

// ---------------------------------------------------------------- altitudes and ramps

// a - t (turnout, ends at 5, 6, 7) - b, t's diverging end - c; w (at 20 mm)
// before a. d - x (crossing, A1 to B1) - e. A ring of three. s, whose set path
// the catalogue lacks. z, trimmed to nothing. q2 - q1. u1 - tu (entered at
// its straight end) - u2.
struct Junction {
    Junction() {
        a = l.straight(100);
        // A turnout's end 0 is its toe, 1 its straight end and 2 its diverging end. Path 0 runs
        // from the toe to the straight end, path 1 to the diverging one.
        t = l.turnout();
        b = l.straight(100);
        c = l.straight(50);
        l.chain({a, t, b});
        l.join(l.end(t, 2), l.end(c, 0));
        // Created before d and e, so it has the smallest id of the three. Events report x first
        // for that reason, although the planned chain runs d, x, e.
        x = l.crossing();
        d = l.straight(100);
        e = l.straight(100);
        // d and e meet the crossing at its ends 0 and 2, which form one route. Ends 1 and 3 belong
        // to the other route and are joined to nothing.
        l.join(l.end(d, 1), l.end(x, 0));
        l.join(l.end(x, 2), l.end(e, 0));
        for (auto& r : ring) r = l.straight(100);
        // Naming the first track again joins the last one back to it, so the ring has no free end
        // at which a ramp could start.
        l.chain({ring[0], ring[1], ring[2], ring[0]});
        s = l.straight(100);
        // Written straight into the track, so the saved file carries an id that the catalogue does
        // not know.
        l.infra().tracks.get(s)->active_path_id = PathID(12345);
        z = l.straight(100);
        // Takes 50 mm off either end of a 100 mm track. The remaining length of 0 leaves a ramp
        // nothing to divide its rise by.
        l.trim(z, 0, 50);
        l.trim(z, 1, 50);
        q1 = l.straight(100);
        q2 = l.straight(100);
        // Joined against the order of their ids: the chain's free ends are end 0 of q2 and end 1
        // of q1. As q1 has the smaller id, the plan has to start at its end 1 and run backwards
        // through both.
        l.join(l.end(q2, 1), l.end(q1, 0));
        w = l.straight(100);
        l.join(l.end(w, 1), l.end(a, 0));
        u1 = l.straight(100);
        tu = l.turnout();
        u2 = l.straight(100);
        // Turns tu round compared with t: a ramp from u1 enters at the straight end and leaves at
        // the toe.
        l.join(l.end(u1, 1), l.end(tu, 1));
        l.join(l.end(tu, 0), l.end(u2, 0));
        // Gives 5, 6 and 7 to ends 0, 1 and 2. Track a stores no heights, so a plan over a alone
        // reads 20 from w beyond one end and 5 from t's toe beyond the other.
        for (std::size_t i = 0; i < 3; ++i) set_port_altitude(l.infra(), t, l.end(t, i).port, 5.0 + i);
        for (std::size_t i = 0; i < 2; ++i) set_port_altitude(l.infra(), w, l.end(w, i).port, 20.0);
    }
    // Takes the length from the catalogue, so the expected grades follow the real track pieces and
    // not copied figures.
    double length(TrackID track, std::size_t path) const { return l.catalog().path(l.path(track, path))->length; }
    std::string port(TrackID track, std::size_t end) const { return std::to_string(l.end(track, end).port.value); }

    SmallLayout l;
    // Ids follow the order of creation in the constructor, not this list. The rows depend on it: a
    // has id 0, and ascending order gives a, t, b.
    TrackID a, t, b, c, x, d, e, ring[3], s, z, q1, q2, w, u1, tu, u2;
};

// Yields compact text such as [0,1,2], since it is also part of the plan replies, which are
// compared character by character.
std::string ids(std::initializer_list<TrackID> tracks) {
    json out = json::array();
    for (TrackID t : tracks) out.push_back(t.value);
    return out.dump();
}
std::string ids_args(std::initializer_list<TrackID> tracks) { return R"({"ids":)" + ids(tracks) + "}"; }

TEST(ElevationProgram, AltitudesAndRamps) {
    testing::TempDir data;
    Junction j;
    const SmallLayout& l = j.l;
    const fs::path file = data.path() / "junction.fvx";
    save(j.l, file);
    Program program(data.path());
    ASSERT_TRUE(program.ready());

    // Takes end indices and writes port ids, as the command expects. Values go out unrounded, so
    // that the rounding is left to the program.
    auto altitudes = [&](TrackID track, std::vector<std::pair<std::size_t, double>> by_end) {
        json out = json::object();
        for (auto [i, v] : by_end) out[j.port(track, i)] = v;
        return fmt::format(R"({{"id":{},"altitudes":{}}})", track.value, out.dump());
    };
    // Builds the exact reply text. The numbers go through format_json_f64 because they must be
    // spelt as the program spells them, and the tracks are listed in running order from start to
    // end, whatever order the ids had in the request.
    auto plan = [&](TrackID first, std::size_t entry, TrackID last, std::size_t exit, double from, double to,
                    double length, std::initializer_list<TrackID> tracks) {
        return fmt::format(
            R"({{"start":{{"track":{},"port":{}}},"end":{{"track":{},"port":{}}},)"
            R"("start_altitude":{},"end_altitude":{},"length":{},"tracks":{}}})",
            first.value, j.port(first, entry), last.value, j.port(last, exit), format_json_f64(from),
            format_json_f64(to), format_json_f64(length), ids(tracks));
    };
    // An empty start is sent as an explicit null, which makes the program read the height beyond
    // the chain's start. An empty end leaves its key out altogether.
    auto ramp = [](std::string ids_json, std::optional<double> from, std::optional<double> to) {
        json args{{"ids", json::parse(ids_json)}};
        if (from) args["startAltitude"] = *from;
        else args["startAltitude"] = nullptr;
        if (to) args["endAltitude"] = *to;
        return args.dump();
    };
    // Also expected after set_track_altitudes or set_tracks_altitude refuses an unknown track or a
    // foreign port, since the step is taken before that check. A refused create_ramp leaves no
    // step.
    const std::string set_altitude = "Undo Change Altitude";
    // Covers four shapes: a closed ring, a branch, two separate pieces, and a path through a
    // turnout from its straight end to its diverging one, which no train can take without
    // reversing.
    const std::string not_a_chain = R"("ramp.error.not_a_chain")";

    // a - t - b from the 20 mm of w's end to 60 mm, t entered at its toe.
    const double st = j.length(j.t, 0), dv = j.length(j.t, 1);
    // The rise of 60 - 20 = 40 mm is spread over a, the turnout's straight path and b, which is
    // 100 + st + 100.
    const double g1 = 40.0 / (200.0 + st);
    // u1 - tu - u2 from 0 to 30, tu left at its toe.
    const double g2 = 30.0 / (200.0 + st);
    // d - x - e from 10 to 40.
    const double cx = j.length(j.x, 0);
    // A rise of 30 mm over d, the crossing's route and e.
    const double g3 = 30.0 / (200.0 + cx);
    // Heights at the two ends of the crossing on the ramp: 100 mm along d, then cx further. The
    // ends of the other route both get the middle of these two.
    const double x_in = 10 + g3 * 100, x_out = x_in + g3 * cx;

    // Rounding is to a thousandth with halves away from zero: 0.0005 becomes 0.001 and -0.0005
    // becomes -0.001, while 0.0004 becomes 0 and loses its entry. For the same reason u1's start
    // at height 0 is missing from its event. A turnout's diverging end hangs on the toe: entered
    // there it rises by g1 * dv above the toe, but when the ramp leaves by the toe it lies g2 * dv
    // below it. plan_ramp sends no events and leaves no undo step, and its reply keeps 10.00049
    // unrounded while the track stores 10.
    const std::vector<Case> cases = {
        {"altitudes are rounded to a thousandth", &file, {}, "set_track_altitudes",
         altitudes(j.a, {{0, 12.3456}, {1, 0.0005}}), 200, "null",
         {{track_path(j.a), heights(l, j.a, {{0, 12.346}, {1, 0.001}})}}, set_altitude, true},
        {"a value that rounds to 0 removes the entry", &file, {}, "set_track_altitudes",
         altitudes(j.a, {{0, 0.0004}, {1, -0.0005}}), 200, "null",
         {{track_path(j.a), heights(l, j.a, {{1, -0.001}})}}, set_altitude, true},
        {"ends left out of the map are cleared", &file, {}, "set_track_altitudes", altitudes(j.t, {{1, 40}}), 200,
         "null", {{track_path(j.t), heights(l, j.t, {{1, 40}})}}, set_altitude, true},
        {"an empty map clears the track and still reports it", &file, {}, "set_track_altitudes",
         altitudes(j.t, {}), 200, "null", {{track_path(j.t), json::object()}}, set_altitude, true},
        {"an end of another track", &file, {}, "set_track_altitudes",
         fmt::format(R"({{"id":{},"altitudes":{{"{}":3}}}})", j.t.value, j.port(j.a, 0)), 400,
         fmt::format(R"x("Port PortID({}) is not a port of track TrackID({})")x", j.port(j.a, 0), j.t.value), {},
         set_altitude, false},
        {"an unknown track", &file, {}, "set_track_altitudes", R"({"id":99,"altitudes":{}})", 400,
         R"("Track not found")", {}, set_altitude, false},
        {"a key that is no port id is refused before anything", &file, {}, "set_track_altitudes",
         R"({"id":0,"altitudes":{"A":3}})", 400, "", {}, "", false},
        {"several tracks, one repeated, reported once each in ascending order", &file, {}, "set_tracks_altitude",
         fmt::format(R"({{"ids":[{0},{1},{0}],"altitude":30}})", j.b.value, j.a.value), 200, "null",
         {{track_path(j.a), heights(l, j.a, {{0, 30}, {1, 30}})},
          {track_path(j.b), heights(l, j.b, {{0, 30}, {1, 30}})}},
         set_altitude, true},
        {"an unknown track among several changes none", &file, {}, "set_tracks_altitude",
         fmt::format(R"({{"ids":[{},99,98],"altitude":30}})", j.a.value), 400, R"x("Track not found: TrackID(99)")x",
         {}, set_altitude, false},
        {"no tracks", &file, {}, "set_tracks_altitude", R"({"ids":[],"altitude":30})", 200, "null", {}, set_altitude,
         true},

        {"no ids", &file, {}, "plan_ramp", R"({"ids":[]})", 400, R"("ramp.error.empty")", {}, "", false},
        {"one track twice: its set path, the heights beyond its ends", &file, {}, "plan_ramp",
         ids_args({j.a, j.a}), 200, plan(j.a, 0, j.a, 1, 20, 5, 100, {j.a}), {}, "", false},
        {"an unknown track", &file, {}, "plan_ramp", ids_args({j.a, TrackID(99)}), 400,
         R"x("Track not found: TrackID(99)")x", {}, "", false},
        // The load re-derives a plain piece's set path: its first path.
        {"one track whose set path the catalogue lacks", &file, {}, "plan_ramp",
         ids_args({j.s}), 200, plan(j.s, 0, j.s, 1, 0, 0, 100, {j.s}), {}, "", false},
        {"a closed ring", &file, {}, "plan_ramp",
         ids_args({j.ring[0], j.ring[1], j.ring[2]}), 400, not_a_chain, {}, "", false},
        {"a branch", &file, {}, "plan_ramp", ids_args({j.a, j.t, j.b, j.c}), 400,
         not_a_chain, {}, "", false},
        {"a chain and a separate ring", &file, {}, "plan_ramp",
         ids_args({j.q1, j.q2, j.ring[0], j.ring[1], j.ring[2]}), 400, not_a_chain, {}, "",
         false},
        {"from a turnout's straight end to its diverging one", &file, {}, "plan_ramp",
         ids_args({j.t, j.b, j.c}), 400, not_a_chain, {}, "", false},
        {"the start is the end with the smaller id; open ends read 0", &file, {}, "plan_ramp",
         ids_args({j.q2, j.q1}), 200, plan(j.q1, 1, j.q2, 0, 0, 0, 200, {j.q1, j.q2}), {},
         "", false},

        {"a ramp from the height beyond its start, a turnout entered at its toe", &file, {}, "create_ramp",
         ramp(ids({j.b, j.t, j.a}), std::nullopt, 60), 200, plan(j.a, 0, j.b, 1, 20, 60, 200 + st, {j.a, j.t, j.b}),
         {{track_path(j.a), heights(l, j.a, {{0, 20}, {1, round_altitude(20 + g1 * 100)}})},
          {track_path(j.t), heights(l, j.t,
                                    {{0, round_altitude(20 + g1 * 100)},
                                     {1, round_altitude(20 + g1 * 100 + g1 * st)},
                                     {2, round_altitude(20 + g1 * 100 + g1 * dv)}})},
          {track_path(j.b), heights(l, j.b, {{0, round_altitude(20 + g1 * (100 + st))}, {1, 60}})}},
         "Undo Create Ramp", true},
        {"a turnout left at its toe", &file, {}, "create_ramp", ramp(ids({j.u1, j.tu, j.u2}), 0, 30), 200,
         plan(j.u1, 0, j.u2, 1, 0, 30, 200 + st, {j.u1, j.tu, j.u2}),
         {{track_path(j.u1), heights(l, j.u1, {{1, round_altitude(g2 * 100)}})},
          {track_path(j.tu), heights(l, j.tu,
                                     {{1, round_altitude(g2 * 100)},
                                      {0, round_altitude(g2 * 100 + g2 * st)},
                                      {2, round_altitude(g2 * 100 + g2 * st - g2 * dv)}})},
          {track_path(j.u2), heights(l, j.u2, {{0, round_altitude(g2 * (100 + st))}, {1, 30}})}},
         "Undo Create Ramp", true},
        {"a crossing's other route takes the mean", &file, {}, "create_ramp", ramp(ids({j.x, j.d, j.e}), 10, 40), 200,
         plan(j.d, 0, j.e, 1, 10, 40, 200 + cx, {j.d, j.x, j.e}),
         {{track_path(j.x), heights(l, j.x,
                                    {{0, round_altitude(x_in)},
                                     {1, round_altitude((x_in + x_out) / 2)},
                                     {2, round_altitude(x_out)},
                                     {3, round_altitude((x_in + x_out) / 2)}})},
          {track_path(j.d), heights(l, j.d, {{0, 10}, {1, round_altitude(x_in)}})},
          {track_path(j.e), heights(l, j.e, {{0, round_altitude(10 + g3 * (100 + cx))}, {1, 40}})}},
         "Undo Create Ramp", true},
        {"a chain of no length stays at its start", &file, {}, "create_ramp", ramp(ids({j.z}), 10.00049, 20), 200,
         plan(j.z, 0, j.z, 1, 10.00049, 20, 0, {j.z}), {{track_path(j.z), heights(l, j.z, {{0, 10}, {1, 10}})}},
         "Undo Create Ramp", true},
        {"a refused ramp takes no undo step", &file, {}, "create_ramp",
         ramp(ids({j.ring[0], j.ring[1], j.ring[2]}), 0, 10), 400, not_a_chain, {}, "", false},
    };
    run_cases(program, cases);

    // Setting a track never changes the end joined to it.
    ASSERT_EQ(program.invoke("load_project", json{{"path", file.string()}}.dump()).status, 200);
    // Track a is joined to w at one end and to t's toe at the other, so it has a neighbour on
    // either side that could wrongly follow it to 80.
    EXPECT_EQ(program.invoke("set_tracks_altitude", fmt::format(R"({{"ids":[{}],"altitude":80}})", j.a.value)).body,
              "null");
    // Still the 5, 6 and 7 given in Junction's constructor, although the toe at 5 now meets a
    // track end at 80.
    EXPECT_EQ(json::parse(program.invoke("get_track", fmt::format(R"({{"id":{}}})", j.t.value)).body)["port_altitudes"],
              heights(l, j.t, {{0, 5}, {1, 6}, {2, 7}}));
    EXPECT_EQ(json::parse(program.invoke("get_track", fmt::format(R"({{"id":{}}})", j.w.value)).body)["port_altitudes"],
              heights(l, j.w, {{0, 20}, {1, 20}}));
}

// ---------------------------------------------------------------- grade limits

TEST(ElevationProgram, GradeLimitsAndMinimumFlexibleRadius) {
    testing::TempDir data;
    // Needs no tracks: the limits are part of the project's metadata.
    SmallLayout layout;
    const fs::path file = data.path() / "limits.fvx";
    save(layout, file);
    Program program(data.path());
    ASSERT_TRUE(program.ready());

    // Taken from the same project that was saved, so an expected event is this plus only the
    // fields a row sets.
    const json base = json::parse(to_json(layout.project().metadata));
    auto metadata = [&](json settings) {
        json m = base;
        // update() adds or replaces fields. With an empty object the result is the plain base,
        // which shows that an unset limit is absent from the event and not sent as null.
        m.update(settings);
        return Event{"project-metadata-updated", m};
    };
    const std::string settings = "Undo Update Project Settings";
    // Null, absent, zero and negative limits all end as unset. The rows with a preparation start
    // from set values, so their plain base proves a real removal. The row with "{}" on a fresh
    // project changes nothing, yet it still sends its event, takes an undo step and marks the
    // project as changed.
    const std::vector<Case> cases = {
        {"a grade stored as given, a null change unset", &file, {}, "set_grade_limits",
         R"({"maxGrade":2.5,"maxGradeChange":null})", 200, "null", {metadata({{"max_grade", 2.5}})}, settings, true},
        {"zero and negative values unset", &file, {{"set_grade_limits", R"({"maxGrade":2.5,"maxGradeChange":1.5})"}},
         "set_grade_limits", R"({"maxGrade":0,"maxGradeChange":-1})", 200, "null", {metadata(json::object())},
         settings, true},
        {"absent values unset, and a call that changes nothing still counts", &file, {}, "set_grade_limits", "{}", 200,
         "null", {metadata(json::object())}, settings, true},
        {"the radius stored as given", &file, {}, "set_min_flex_radius", R"({"minFlexRadius":45.125})", 200, "null",
         {metadata({{"min_flex_radius", 45.125}})}, settings, true},
        {"a null radius unsets it", &file, {{"set_min_flex_radius", R"({"minFlexRadius":45.125})"}},
         "set_min_flex_radius", R"({"minFlexRadius":null})", 200, "null", {metadata(json::object())}, settings, true},
        {"a value of the wrong type is refused before anything", &file, {}, "set_grade_limits",
         R"({"maxGrade":"steep"})", 400,
         R"("invalid args `maxGrade` for command `set_grade_limits`: invalid type: string \"steep\", expected f64")",
         {}, "", false},
    };
    run_cases(program, cases);

    // Saved as stored; an unset value is left out of the file.
    const fs::path saved = data.path() / "saved.fvx";
    // Saves again on each call, overwriting saved.fvx, and reads the file back, so that the checks
    // see what was written and not what the program holds in memory.
    auto saved_metadata = [&] {
        EXPECT_EQ(program.invoke("save_project", json{{"path", saved.string()}}.dump()).body, "null");
        return json::parse(testing::read_file(saved))["metadata"];
    };
    // Works on the project left by the table's last row, which loaded the file afresh and was
    // refused, so no limit is set yet.
    ASSERT_EQ(program.invoke("set_min_flex_radius", R"({"minFlexRadius":45.125})").body, "null");
    ASSERT_EQ(program.invoke("set_grade_limits", R"({"maxGrade":3,"maxGradeChange":1.5})").body, "null");
    json m = saved_metadata();
    EXPECT_EQ(m["min_flex_radius"], 45.125);
    EXPECT_EQ(m["max_grade"], 3.0);
    EXPECT_EQ(m["max_grade_change"], 1.5);
    // Leaving the argument out unsets the radius just as null does in the table.
    ASSERT_EQ(program.invoke("set_min_flex_radius", "{}").body, "null");
    // The key has to be gone from the file, not present as null. The first save had it, so this
    // also shows that the second one replaced it.
    EXPECT_FALSE(saved_metadata().contains("min_flex_radius"));
}

}  // namespace
}  // namespace ferrovanta::elevation_program_test
