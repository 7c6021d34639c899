// The locomotive and train commands through the headless program, on the
// line of three blocks (support/rolling_layout.h) opened afresh for every
// case: the reply or error, the events the page receives in order (each
// shrunk to what the case is about), the Edit menu's Undo item and the
// title's "*".
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/headless_program.h"
#include "support/rolling_layout.h"
#include "support/temp_dir.h"

namespace ferrovanta::rolling_program_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HeadlessProgram;
using testing::ProgramEvent;
using testing::RollingLayout;

// Rounds to three decimals, halves away from zero, so that expected lengths can be written as
// short literals: 20000 / 87 = 229.88505... becomes 229.885. A value that is not a number makes
// get<double> throw.
double rounded(const json& v) { return std::round(v.get<double>() * 1000.0) / 1000.0; }
// Shrinks a position to [track, abscissa] and drops its path_id. The fixture's at() builds the
// same pair for the expected side, so the two have to change together. Both keys must be present,
// since indexing a const json with a missing key is undefined.
json place(const json& position) { return json::array({position["track_id"], rounded(position["abscissa"])}); }

// What a case compares of each event: a train's name, vehicles (locomotive
// ids, "W" for a wagon), status and head; a locomotive's name, length,
// centre, facing, settings and switched functions; a block's reservation and
// occupancy. The sensors' own reports are left out.
json summary(const std::string& path, const json& v) {
    // A removed entity is reported as null. It has to pass through before the branches below index
    // into it, and gone() expects exactly this null.
    if (v.is_null()) return v;
    // rfind with start 0 can match at the very beginning only, which makes it a prefix test. The
    // id after the prefix stays in the event's path, where the comparison still sees it.
    if (path.rfind("trains.entities.", 0) == 0) {
        json vehicles = json::array();
        for (const json& c : v["composition"]) vehicles.push_back(c["type"] == "Locomotive" ? c["id"] : json("W"));
        return {{"name", v["name"]}, {"vehicles", vehicles}, {"status", v["status"]}, {"front", place(v["front"])}};
    }
    // The keys here must be the ones loco_event() writes, since the two objects are compared
    // whole.
    if (path.rfind("locomotives.entities.", 0) == 0) {
        return {{"name", v["name"]},
                {"length", rounded(v["length_mm"])},
                {"at", place(v["position"])},
                {"forward", v["forward_direction"]},
                {"grade", v["grade_sensitivity"]},
                {"reversed", v["decoder_reversed"]},
                {"functions", v["active_functions"]}};
    }
    // A pair of [reserved_by, occupied], for example [null, true] for a block that has been given
    // back while the train is still counted as standing in it.
    if (path.rfind("infra.blocks.entities.", 0) == 0) return json::array({v["reserved_by"], v["occupied"]});
    if (path == "travels.queued") {
        json requests = json::array();
        // Four values in braces are appended as one nested array. The field called locomotive_id
        // carries the id of the train, as the cases with train0 show. Of the status only the key
        // is kept, so its parameters are not compared.
        for (const json& r : v)
            requests.push_back({r["id"], r["locomotive_id"], r["target_block_id"], r["status"]["key"]});
        return requests;
    }
    // Paths not named above are compared with their full value, so an event nobody expected still
    // fails the case instead of vanishing.
    return v;
}

// Fetches the waiting events, shrunk by summary(), and keeps their order, which the cases compare
// as well. Sensor reports are dropped, and so is a second or later report of the queue.
std::vector<ProgramEvent> page_events(HeadlessProgram& program) {
    std::vector<ProgramEvent> out;
    bool queue_seen = false;
    for (auto& e : program.events(summary)) {
        if (e.first.rfind("infra.sensors.", 0) == 0 || e.first.rfind("sensorSegments.", 0) == 0) continue;
        // In Auto the execution thread's queue pass may report the queue again
        // (a request's new status); the command's own report comes first.
        if (e.first == "travels.queued" && std::exchange(queue_seen, true)) continue;
        // The loop variable is a reference to an element of a list used nowhere else, so its
        // content can be moved out.
        out.push_back(std::move(e));
    }
    return out;
}

// The expected form of summary()'s train branch. `front` is the head of the train as built by
// at(), and `vehicles` lists locomotive ids and "W" from the head backwards.
ProgramEvent train_event(std::uint32_t id, const std::string& name, json vehicles, json status, json front) {
    return {"trains.entities." + std::to_string(id),
            {{"name", name},
             {"vehicles", std::move(vehicles)},
             {"status", std::move(status)},
             {"front", std::move(front)}}};
}

// Expected values of one locomotive, filled by position, so the order of the fields matters to the
// cases. The defaults are what the layout's own locomotives report, which lets most rows stop
// after `at`.
struct Loco {
    std::string name;
    double length;
    json at;
    bool forward = true;
    double grade = 5.0;
    bool reversed = false;
    json functions = json::array();
};
// The numbers may be written as 5 or 5.0, since json compares integers and floating point numbers
// by value.
ProgramEvent loco_event(std::uint32_t id, const Loco& l) {
    return {"locomotives.entities." + std::to_string(id),
            {{"name", l.name},
             {"length", l.length},
             {"at", l.at},
             {"forward", l.forward},
             {"grade", l.grade},
             {"reversed", l.reversed},
             {"functions", l.functions}}};
}
// The expected report of a removal, for "trains" as well as "locomotives": the entity's path with
// null as its value.
ProgramEvent gone(const std::string& collection, std::uint32_t id) {
    return {collection + ".entities." + std::to_string(id), nullptr};
}
// Reservation first, occupancy second, as in summary(). A null reserved_by means that no train
// holds the block.
ProgramEvent block_event(BlockID id, json reserved_by, bool occupied) {
    return {"infra.blocks.entities." + std::to_string(id.value), json::array({std::move(reserved_by), occupied})};
}

// One row of a table for run(): the command, then what must be seen afterwards. Rows are filled by
// position, and the last two fields may be left out, which gives Edit mode and no preparation.
struct Case {
    std::string name;
    std::string command;
    json args;
    int status;
    json reply;  // a string for an error text, an object for a message; not compared for argument errors
    std::vector<ProgramEvent> events;
    // The text of the Edit menu's Undo item. It is independent of `dirty`: several refused
    // commands leave an undo step behind while the file counts as unchanged.
    std::string undo;  // "" when disabled
    bool dirty;
    // Stored in the layout file that run() saves for the case, so the mode is in force as soon as
    // the project is loaded. It also picks the file name and with it the expected title.
    InteractionMode mode = InteractionMode::Edit;
    // Commands run before the case's own, after the project is opened.
    std::vector<std::pair<std::string, json>> setup = {};
};

class RollingProgram : public ::testing::Test {
protected:
    // Runs the cases against one program. What separates them is the load_project at the start of
    // each round, so the expected ids, undo item and title rely on a load starting all of these
    // afresh. A failed ASSERT leaves this function and skips the remaining cases, but the calling
    // test goes on after it.
    void run(const std::vector<Case>& cases) {
        HeadlessProgram program(data.path());
        ASSERT_TRUE(program.ready());
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            const char* name = k.mode == InteractionMode::Edit     ? "edit.fvx"
                               : k.mode == InteractionMode::Manual ? "manual.fvx"
                                                                   : "auto.fvx";
            const fs::path file = layout.save(data.path(), name, k.mode);
            ASSERT_EQ(program.invoke("load_project", json{{"path", file.string()}}).status, 200);
            // Preparation has to succeed, or the case would test something else. The events of the
            // load and of these commands are then fetched and thrown away, so that the comparison
            // below starts with the case's own.
            for (const auto& [command, args] : k.setup) ASSERT_EQ(program.invoke(command, args).status, 200) << command;
            (void)program.events();
            const auto reply = program.invoke(k.command, k.args);
            EXPECT_EQ(reply.status, k.status) << reply.body;
            // A successful reply is compared even when null is expected, because null is then the
            // real answer. For an error a null expectation means that the text is left open.
            // Parsing without exceptions turns a malformed body into a discarded value, which
            // fails the comparison and prints the body.
            if (k.status == 200 || !k.reply.is_null()) {
                EXPECT_EQ(json::parse(reply.body, nullptr, false), k.reply) << reply.body;
            }
            EXPECT_EQ(page_events(program), k.events);
            EXPECT_EQ(program.undo_item(), k.undo);
            // The star is the sign of unsaved changes, so this line is what checks `dirty`.
            EXPECT_EQ(program.title(), "Ferrovanta - " + std::string(name) + (k.dirty ? "*" : ""));
        }
    }

    // The abscissa is not rounded here, whereas place() rounds the received one, so expected
    // values must not have more than three decimals.
    json at(TrackID track, double abscissa) const { return json::array({track.value, abscissa}); }
    // A position as a command argument, which unlike at() needs the path_id too. It is looked up
    // in the layout, so the track must be one of the layout's own.
    json pos(TrackID track, double abscissa) const {
        return {{"track_id", track.value}, {"path_id", layout.l.path(track).value}, {"abscissa", abscissa}};
    }

    // The fixture outlives the programs, which are locals of the test or of run(), so the folder
    // is still there while they shut down.
    testing::TempDir data;
    // Supplies the ids and tracks for the expected values and writes the files that get loaded.
    // Both sides therefore come from the same object.
    RollingLayout layout;
};

// The arguments create_locomotive and update_locomotive have in common. Id, length, grade
// sensitivity and decoder direction are left out, so that a row either adds them using with() or
// tests what happens without them. The scale is passed as json because it may come as "N" or as
// {"N": null}.
json description(const std::string& name, json scale, json representation) {
    return {{"name", name},
            {"address", 12},
            {"forwardDirection", true},
            {"scale", std::move(scale)},
            {"speedSteps", 28},
            {"maxSpeed", 250.0},
            {"calibrationTable", json::array()},
            {"functions", json::array()},
            {"representation", std::move(representation)}};
}
// Works on a copy of `object`. Keys in `more` replace those already there, as when the row for
// "Tiny" turns forwardDirection to false, and a nested object is replaced as a whole.
json with(json object, const json& more) {
    object.update(more);
    return object;
}

// A look that names no model, so a locomotive created with it and without a length falls back on
// the general 20 m, scaled down.
const json kPlain = {{"type", "Default"}, {"color", "#123456"}};
// A look that names a model, from which the default length follows. The expected results agree
// with 24.13 m over 160 for the 141-R in N, 150.813 mm, and 17.09 m over 220 for the BB67000 in Z,
// 77.682 mm.
json glb(const std::string& model) { return {{"type", "Glb"}, {"model", model}}; }

// Creating, changing, deleting and driving locomotives. The layout holds locomotives 0 to 3 and
// trains 0 to 2, so a created locomotive gets id 4 and its own new train id 3, and id 9 stands for
// one that does not exist.
TEST_F(RollingProgram, LocomotiveCommands) {
    const RollingLayout& k = layout;
    // Where a newly created locomotive is reported: start of track 0, with its train marked
    // OffNetwork, so the place has no meaning on the layout.
    const json off = at(TrackID(0), 0);
    const std::string not_found9 = "Locomotive with ID LocomotiveID(9) not found";
    // loco 0 centred at west 160 (head at 200, 80 mm).
    const json update0 = with(description("Big", "HO", kPlain), {{"id", k.loco0.value}, {"lengthMm", 120}});
    // Loco 0 as it stands in the file, for rows where its train is published but the locomotive
    // itself is unchanged.
    const ProgramEvent loco0_event = loco_event(k.loco0.value, {"Loco 1", 80, at(k.west, 160)});
    // Going off the network changes the status but not the stored head, which stays at west 200.
    const ProgramEvent off_network0 = train_event(k.train0, "Train 1", {0}, "OffNetwork", at(k.west, 200));
    // Positions follow from lengths. Loco 0 grows from 80 to 120 around its centre at 160, so the
    // head moves to 160 + 60 = 220. When loco 1 is deleted, train 1 keeps its head at east 200 and
    // loco 2, 60 long, moves up to 200 - 30 = 170. A train that goes frees its block in two
    // reports, reservation first and occupancy second. Update and delete record their undo step
    // even if the locomotive is unknown, while speed, status and function commands record none.
    const std::vector<Case> cases = {
        {"created in HO with the plain look: 20 m over 87, grade 5 for a negative one, not reversed",
         "create_locomotive", with(description("Shunter", "HO", kPlain), {{"gradeSensitivity", -1}}), 200, 4,
         {train_event(3, "Shunter", {4}, "OffNetwork", off), loco_event(4, {"Shunter", 229.885, off})},
         "Undo Add Locomotive", true},
        {"a 141-R in N, length 0 is the default, grade 0 is kept, reversed", "create_locomotive",
         with(description("Mikado", json{{"N", nullptr}}, glb("141-R")),
              {{"lengthMm", 0}, {"gradeSensitivity", 0}, {"decoderReversed", true}}),
         200, 4,
         {train_event(3, "Mikado", {4}, "OffNetwork", off), loco_event(4, {"Mikado", 150.813, off, true, 0, true})},
         "Undo Add Locomotive", true},
        {"a BB67000 in Z with a negative length", "create_locomotive",
         with(description("Diesel", "Z", glb("BB67000")), {{"lengthMm", -3}}), 200, 4,
         {train_event(3, "Diesel", {4}, "OffNetwork", off), loco_event(4, {"Diesel", 77.682, off})},
         "Undo Add Locomotive", true},
        {"a given length is used as it is", "create_locomotive",
         with(description("Tiny", "HO", glb("EAD-X")), {{"lengthMm", 12.5}, {"forwardDirection", false}}), 200, 4,
         {train_event(3, "Tiny", {4}, "OffNetwork", off), loco_event(4, {"Tiny", 12.5, off, false})},
         "Undo Add Locomotive", true},
        {"an unknown scale is an argument error", "create_locomotive", description("X", "H0", kPlain), 400,
         "invalid args `scale` for command `create_locomotive`: unknown variant `H0`, expected one of `HO`, `N`, `Z`",
         {}, "", false},
        {"a longer leading locomotive keeps its centre and renames its train", "update_locomotive", update0, 200,
         nullptr,
         {train_event(k.train0, "Big", {0}, "Stopped", at(k.west, 220)),
          loco_event(k.loco0.value, {"Big", 120, at(k.west, 160)})},
         "Undo Update Locomotive", true},
        {"the second locomotive of a train does not rename it", "update_locomotive",
         with(description("Rear", "HO", kPlain), {{"id", k.loco2.value}, {"lengthMm", 60}}), 200, nullptr,
         {train_event(k.train1, "Train 2", {1, 2, "W"}, "Stopped", at(k.east, 200)),
          loco_event(k.loco1.value, {"Loco 2", 60, at(k.east, 170)}),
          loco_event(k.loco2.value, {"Rear", 60, at(k.east, 110)})},
         "Undo Update Locomotive", true},
        {"an unknown locomotive to update still leaves an undo step", "update_locomotive",
         with(update0, {{"id", 9}}), 400, not_found9, {}, "Undo Update Locomotive", false},
        {"deleting the only locomotive of a train removes the train and frees its block", "delete_locomotive",
         {{"id", k.loco0.value}}, 200, nullptr,
         {{"travels.queued", json::array()}, block_event(k.west_block, nullptr, true),
          block_event(k.west_block, nullptr, false), gone("trains", k.train0), gone("locomotives", k.loco0.value)},
         "Undo Delete Locomotive", true},
        {"deleting one of two locomotives keeps the train with the other", "delete_locomotive",
         {{"id", k.loco1.value}}, 200, nullptr,
         {train_event(k.train1, "Train 2", {2, "W"}, "Stopped", at(k.east, 200)),
          loco_event(k.loco2.value, {"Loco 3", 60, at(k.east, 170)}), gone("locomotives", k.loco1.value)},
         "Undo Delete Locomotive", true},
        {"an unknown locomotive to delete", "delete_locomotive", {{"id", 9}}, 400, not_found9, {},
         "Undo Delete Locomotive", false},
        {"driving while editing is refused", "set_locomotive_speed", {{"id", k.loco0.value}, {"speed", 50}}, 400,
         "Locomotives can only be stopped while editing the layout", {}, "", false},
        {"stopping while editing is fine", "set_locomotive_speed", {{"id", k.loco0.value}, {"speed", 0}}, 200,
         nullptr, {}, "", false},
        {"stopping a locomotive that does not exist", "set_locomotive_speed", {{"id", 9}, {"speed", 0}}, 400,
         "Locomotive not found", {}, "", false},
        // A status changes no file; the execution step publishes the train.
        {"derailing", "set_locomotive_status",
         {{"id", k.loco0.value}, {"status", {{"Derailed", "Turnout misaligned"}}}}, 200, nullptr,
         {train_event(k.train0, "Train 1", {0}, {{"Derailed", "Turnout misaligned"}}, at(k.west, 200)), loco0_event},
         "", false},
        {"a status of an unknown locomotive does nothing", "set_locomotive_status",
         {{"id", 9}, {"status", "Stopped"}}, 200, nullptr, {}, "", false},
        {"Derailed without a reason is an argument error", "set_locomotive_status",
         {{"id", k.loco0.value}, {"status", "Derailed"}}, 400, json(), {}, "", false},
        {"off the network the train lets go of its blocks", "set_locomotive_status",
         {{"id", k.loco0.value}, {"status", "OffNetwork"}}, 200, nullptr,
         {{"travels.queued", json::array()}, block_event(k.west_block, nullptr, true),
          block_event(k.west_block, nullptr, false), off_network0, loco0_event},
         "", false},
        {"a function switched on", "set_locomotive_function", {{"id", k.loco0.value}, {"index", 2}, {"active", true}},
         200, nullptr,
         {train_event(k.train0, "Train 1", {0}, "Stopped", at(k.west, 200)),
          loco_event(k.loco0.value, {"Loco 1", 80, at(k.west, 160), true, 5, false, {2}})},
         "", true},
        {"a function of an unknown locomotive", "set_locomotive_function", {{"id", 9}, {"index", 2}, {"active", false}},
         400, not_found9, {}, "", false},
        {"a function number beyond a byte", "set_locomotive_function",
         {{"id", k.loco0.value}, {"index", 256}, {"active", true}}, 400, json(), {}, "", false},
        {"a function switched by a word", "set_locomotive_function",
         {{"id", k.loco0.value}, {"index", 2}, {"active", "on"}}, 400, json(), {}, "", false},
        {"a speed step on the straight line up to the top speed", "get_locomotive_speed_steps",
         {{"id", k.loco0.value}, {"speedMms", 150}}, 200, 64, {}, "", false},
        {"a speed step of an unknown locomotive", "get_locomotive_speed_steps", {{"id", 9}, {"speedMms", 150}},
         400, not_found9, {}, "", false},
    };
    run(cases);
}

// Editing trains as a whole: composition, name and cruise speed. Refusals come back as message
// objects with a key, not as plain text as for the locomotive commands.
TEST_F(RollingProgram, TrainCommands) {
    const RollingLayout& k = layout;
    // A vehicle is written in the snake_case of the project data, although the arguments around
    // it, such as trainId, are in camelCase.
    const json wagon = {{"type", "Wagon"},
                        {"representation", {{"type", "Default"}, {"color", "#8a5a2b"}}},
                        {"length_mm", 50.0},
                        {"triggers_sensors", false}};
    auto loco = [](LocomotiveID id) { return json{{"type", "Locomotive"}, {"id", id.value}, {"reversed", false}}; };
    // The error reply of these commands: a key for the page to translate and, in the cases here,
    // no parameters.
    auto message = [](const std::string& key) { return json{{"key", key}, {"params", json::object()}}; };
    json short_wagon = wagon;
    // Zero is the length to be refused. The copy leaves `wagon` itself valid for the other rows.
    short_wagon["length_mm"] = 0;
    // Train 1 keeps loco 2 where it stood (centre east 110: head at east 140);
    // loco 1 gets train 3 where it stood (centre east 170: head at east 200).
    const std::vector<ProgramEvent> split = {
        train_event(k.train0, "Train 1", {0}, "Stopped", at(k.west, 200)),
        loco_event(k.loco0.value, {"Loco 1", 80, at(k.west, 160)}),
        train_event(k.train1, "Train 2", {2, "W"}, "Stopped", at(k.east, 140)),
        loco_event(k.loco2.value, {"Loco 3", 60, at(k.east, 110)}),
        train_event(k.train2, "Train 3", {3}, "OffNetwork", at(k.west, 0)),
        loco_event(k.loco3.value, {"Loco 4", 70, at(k.west, 0)}),
        train_event(3, "Loco 2", {1}, "Stopped", at(k.east, 200)),
        loco_event(k.loco1.value, {"Loco 2", 60, at(k.east, 170)}),
    };
    // Loco 3 joins train 0: its own train goes (and lets go of nothing).
    const std::vector<ProgramEvent> joined = {
        {"travels.queued", json::array()},
        gone("trains", k.train2),
        train_event(k.train0, "Train 1", {0, 3}, "Stopped", at(k.west, 200)),
        loco_event(k.loco0.value, {"Loco 1", 80, at(k.west, 160)}),
        loco_event(k.loco3.value, {"Loco 4", 70, at(k.west, 85)}),
        train_event(k.train1, "Train 2", {1, 2, "W"}, "Stopped", at(k.east, 200)),
        loco_event(k.loco1.value, {"Loco 2", 60, at(k.east, 170)}),
        loco_event(k.loco2.value, {"Loco 3", 60, at(k.east, 110)}),
    };
    using M = InteractionMode;
    // A successful composition edit publishes the trains it did not touch too, which is why
    // `split` and `joined` list them. In `joined` loco 3 goes behind loco 0, whose tail is at 200
    // - 80 = 120, so its centre is 120 - 35 = 85. Vehicles are checked in order: unknown
    // locomotive 9 is reported before the wagon of length 0 after it. The undo column shows how
    // far a refused command got: a composition edit in Manual leaves its step, a rename in Auto
    // does not.
    const std::vector<Case> cases = {
        {"a locomotive dropped from a train gets a train where it stood", "set_train_composition",
         {{"trainId", k.train1}, {"composition", {loco(k.loco2), wagon}}}, 200, nullptr, split,
         "Undo Edit Train Composition", true},
        {"a locomotive taken from another train removes that train", "set_train_composition",
         {{"trainId", k.train0}, {"composition", {loco(k.loco0), loco(k.loco3)}}}, 200, nullptr, joined,
         "Undo Edit Train Composition", true},
        {"no locomotive", "set_train_composition", {{"trainId", k.train0}, {"composition", {wagon}}}, 400,
         message("train.error.no_locomotive"), {}, "Undo Edit Train Composition", false},
        {"the first fault wins", "set_train_composition",
         {{"trainId", k.train0}, {"composition", {loco(LocomotiveID(9)), short_wagon}}}, 400,
         message("locomotive.error.loco_not_found"), {}, "Undo Edit Train Composition", false},
        {"a wagon without length", "set_train_composition",
         {{"trainId", k.train0}, {"composition", {loco(k.loco0), short_wagon}}}, 400,
         message("train.error.wagon_length"), {}, "Undo Edit Train Composition", false},
        {"a locomotive twice", "set_train_composition",
         {{"trainId", k.train0}, {"composition", {loco(k.loco0), loco(k.loco0)}}}, 400,
         message("train.error.locomotive_twice"), {}, "Undo Edit Train Composition", false},
        {"an unknown train", "set_train_composition", {{"trainId", 9}, {"composition", {loco(k.loco0)}}}, 400,
         message("train.error.train_not_found"), {}, "Undo Edit Train Composition", false},
        {"frozen while driving, the undo step stays", "set_train_composition",
         {{"trainId", k.train0}, {"composition", {loco(k.loco0)}}}, 400, message("train.error.composition_frozen"),
         {}, "Undo Edit Train Composition", false, M::Manual},
        {"renamed", "set_train_name", {{"trainId", k.train0}, {"name", ""}}, 200, nullptr,
         {train_event(k.train0, "", {0}, "Stopped", at(k.west, 200)),
          loco_event(k.loco0.value, {"Loco 1", 80, at(k.west, 160)})},
         "Undo Rename Train", true},
        {"no rename while driving, and no undo step", "set_train_name", {{"trainId", k.train0}, {"name", "X"}}, 400,
         message("train.error.composition_frozen"), {}, "", false, M::Auto},
        {"rename of an unknown train", "set_train_name", {{"trainId", 9}, {"name", "X"}}, 400,
         message("train.error.train_not_found"), {}, "Undo Rename Train", false},
        {"a cruise speed, also while driving", "set_train_cruise_speed", {{"trainId", k.train0}, {"speed", 80}}, 200,
         nullptr,
         {train_event(k.train0, "Train 1", {0}, "Stopped", at(k.west, 200)),
          loco_event(k.loco0.value, {"Loco 1", 80, at(k.west, 160)})},
         "Undo Change Train Speed", true, M::Auto},
        {"a cruise speed of 0 is refused before the train is looked up", "set_train_cruise_speed",
         {{"trainId", 9}, {"speed", 0}}, 400, message("train.error.invalid_speed"), {}, "Undo Change Train Speed",
         false},
        {"a cruise speed for an unknown train", "set_train_cruise_speed", {{"trainId", 9}, {"speed", 5}}, 400,
         message("train.error.train_not_found"), {}, "Undo Change Train Speed", false},
        {"a preview of an unknown train", "preview_train_composition",
         {{"trainId", 9}, {"composition", {loco(k.loco0)}}}, 400, message("train.error.train_not_found"), {}, "",
         false},
    };
    run(cases);
}

// Checks the two read-only commands: the list of trains, before and after a project is opened, and
// the preview of a composition, which must report new positions without changing the project.
TEST_F(RollingProgram, TrainListsAndPreviews) {
    const RollingLayout& k = layout;
    HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());
    EXPECT_EQ(program.invoke("get_all_trains").body, "[]");

    const fs::path file = layout.save(data.path());
    ASSERT_EQ(program.invoke("load_project", json{{"path", file.string()}}).status, 200);
    (void)program.events();
    // Kept to be compared with a second listing after the preview.
    const json trains = json::parse(program.invoke("get_all_trains").body);
    ASSERT_EQ(trains.size(), 3u);
    // The list is expected in order of id, and the lines below index it by train number on that
    // ground.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(trains[i]["id"], i);
    // Two locomotives of 60 and a wagon of 50.
    EXPECT_EQ(trains[1]["length_mm"], 170.0);
    // Counted back from the head at east 200: the two locomotives end at 80, and the wagon's
    // centre is half its 50 further back, at 55.
    EXPECT_EQ(place(trains[1]["vehicles"][2]["position"]), at(k.east, 55));

    // The preview takes loco 3 from its train without changing either.
    const json preview = json::parse(program.invoke("preview_train_composition",
                                                    json{{"trainId", k.train0},
                                                         {"composition",
                                                          {{{"type", "Locomotive"}, {"id", k.loco3.value}},
                                                           {{"type", "Locomotive"}, {"id", k.loco0.value}}}}})
                                         .body);
    // 70 for loco 3 and 80 for loco 0.
    EXPECT_EQ(preview["length_mm"], 150.0);
    // Loco 0 stays centred at west 160; loco 3 runs ahead of it onto middle.
    EXPECT_EQ(place(preview["front"]), at(k.middle, 50));
    EXPECT_EQ(place(preview["vehicles"][1]["position"]), at(k.west, 160));
    // The whole list must be equal to the one from before, which covers loco 3 still being in its
    // own train.
    EXPECT_EQ(json::parse(program.invoke("get_all_trains").body), trains);
    // Together with the missing undo step below, this shows that the page is not told of a change
    // that did not happen.
    EXPECT_TRUE(page_events(program).empty());
    EXPECT_EQ(program.undo_item(), "");
}

// Placing trains on the track and the life of a travel request up to the queue. The table is
// followed by a closer look at one queued request, which the table's shrunk events do not show in
// full.
TEST_F(RollingProgram, PlacingAndTravelCommands) {
    const RollingLayout& k = layout;
    using M = InteractionMode;
    auto message = [](const std::string& key) { return json{{"key", key}, {"params", json::object()}}; };
    // The ids are strings in these parameters. Despite their names, locomotive_id and
    // locomotive_name hold the id and name of the train that has the block.
    auto reserved = [](const char* block_id, const char* block_name, const char* train, const char* name) {
        return json{{"key", "locomotive.error.block_already_reserved"},
                    {"params",
                     {{"block_id", block_id},
                      {"block_name", block_name},
                      {"locomotive_id", train},
                      {"locomotive_name", name}}}};
    };
    // The block as assign_locomotive returns it, in full and not shrunk to a pair. Its from and to
    // are the two ends of the one track it covers, and occupied is true because the train has just
    // been put there.
    auto block = [&](BlockID id, const char* name, TrackID track, json reserved_by) {
        return json{{"id", id.value},
                    {"name", name},
                    {"from", {{"track", track.value}, {"port", k.l.end(track, 0).port.value}}},
                    {"to", {{"track", track.value}, {"port", k.l.end(track, 1).port.value}}},
                    {"reserved_by", std::move(reserved_by)},
                    {"occupied", true}};
    };
    // `pos` is the centre of the locomotive, not its head: centre 110 gives loco 3 a head at 145.
    auto assign = [&](LocomotiveID loco, TrackID track, double abscissa) {
        return json{{"locoId", loco.value}, {"pos", pos(track, abscissa)}, {"forward", true}};
    };
    // Train 2 and its loco 3 once placed. Head and centre are 35 apart, half of its length of 70.
    const auto loco3_at = [&](TrackID track, double centre, double head) {
        return std::vector<ProgramEvent>{train_event(k.train2, "Train 3", {3}, "Stopped", at(track, head)),
                                         loco_event(k.loco3.value, {"Loco 4", 70, at(track, centre)})};
    };
    // `first` is taken by value, so a shared list such as `emptied` can be extended without being
    // changed for the other rows.
    auto with_events = [](std::vector<ProgramEvent> first, const std::vector<ProgramEvent>& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    // The target is the block where train 1 stands. The request therefore cannot start in Auto and
    // is still in the queue when a case looks at it.
    const json request0 = {{"trainId", k.train0}, {"targetBlockId", k.east_block.value}};
    // Registers the request under id 1, the first after a load. It is not queued by this; that
    // takes a goto with the same id.
    const std::pair<std::string, json> register0 = {"create_travel_request", request0};
    // The queue is reported after these commands even if it was empty before, so the event also
    // appears in rows where nothing was waiting.
    const std::vector<ProgramEvent> emptied = {{"travels.queued", json::array()}};
    // A plain text and not a message object, so rows use it directly as their reply.
    const std::string auto_only = "travel.error.auto_mode_required";
    // Outside Auto a train may be put into a block another one holds, and the reservation passes
    // to it. In Auto this is refused, and the body counts as well as the head: with the centre at
    // middle 10 and a half length of 35, the tail lies 25 back into west. A request is accepted
    // with target block 7, though the line has three blocks. Two gotos queue request 1 twice, and
    // one drop removes both copies.
    const std::vector<Case> cases = {
        // ---- placing
        {"a locomotive that no train holds", "assign_locomotive", assign(LocomotiveID(9), k.middle, 110), 400,
         message("locomotive.error.loco_not_found"), {}, "", false},
        {"an off-network train onto a free block", "assign_locomotive", assign(k.loco3, k.middle, 110), 200,
         block(k.middle_block, "Middle", k.middle, k.train2),
         with_events({block_event(k.middle_block, k.train2, false), block_event(k.middle_block, k.train2, true)},
                     loco3_at(k.middle, 110, 145)),
         "Undo Assign Locomotive", true},
        {"onto another train outside Auto", "assign_locomotive", assign(k.loco3, k.west, 160), 200,
         block(k.west_block, "West", k.west, k.train2),
         with_events({block_event(k.west_block, k.train2, true)}, loco3_at(k.west, 160, 195)),
         "Undo Assign Locomotive", true, M::Manual},
        {"onto a track of no block", "assign_locomotive", assign(k.loco3, k.siding, 100), 200, nullptr,
         loco3_at(k.siding, 100, 135), "Undo Assign Locomotive", true, M::Auto},
        {"in Auto into another train's block", "assign_locomotive", assign(k.loco3, k.west, 160), 400,
         reserved("0", "West", "0", "Train 1"), {}, "", false, M::Auto},
        {"a block without a name goes by its id", "assign_locomotive", assign(k.loco3, k.east, 100), 400,
         reserved("2", "2", "1", "Train 2"), {}, "", false, M::Auto},
        {"its head free but its body over another train's block", "assign_locomotive",
         assign(k.loco3, k.middle, 10), 400, reserved("0", "West", "0", "Train 1"), {}, "", false, M::Auto},

        // ---- requests and the queue
        {"a request for a train", "create_travel_request",
         {{"trainId", k.train1}, {"locomotiveId", k.loco0.value}, {"exitSide", "End"},
          {"targetBlockId", k.west_block.value}, {"targetSide", nullptr}},
         200, 1, {}, "", false},
        {"by a locomotive when the train does not exist", "create_travel_request",
         {{"trainId", 9}, {"locomotiveId", k.loco2.value}, {"targetBlockId", 7}}, 200, 1, {}, "", false},
        {"neither train nor locomotive", "create_travel_request", {{"targetBlockId", 1}}, 400,
         message("train.error.train_not_found"), {}, "", false},
        {"an unknown side", "create_travel_request", {{"trainId", 0}, {"exitSide", "Middle"}, {"targetBlockId", 1}},
         400, json(), {}, "", false},
        {"go only in Auto", "goto", {{"id", 1}}, 400, auto_only, {}, "", false, M::Manual, {register0}},
        {"go with a request never made", "goto", {{"id", 9}}, 400, "Travel request TravelRequestID(9) not found", {},
         "", false, M::Auto},
        {"go queues the request", "goto", {{"id", 1}}, 200, nullptr,
         {{"travels.queued", json::array({json::array({1, k.train0, k.east_block.value, "travel.status.queued"})})}},
         "", false, M::Auto, {register0}},
        {"dropping every copy", "drop_queued_travel", {{"id", 1}}, 200, nullptr, emptied, "", false, M::Auto,
         {register0, {"goto", {{"id", 1}}}, {"goto", {{"id", 1}}}}},
        {"dropping what is not queued still reports the queue", "drop_queued_travel", {{"id", 9}}, 200, nullptr,
         emptied, "", false},
        {"cancelling all empties the queue", "cancel_all_travels", json::object(), 200, nullptr, emptied, "", false,
         M::Auto, {register0, {"goto", {{"id", 1}}}}},

        // ---- travels, none running
        {"cancelling a train without a travel", "cancel_travel", {{"trainId", k.train0}}, 200, nullptr, {}, "", false},
        {"cancelling a train that does not exist", "cancel_travel", {{"trainId", 9}}, 200, nullptr, {}, "", false},
        {"pausing a train without a travel", "pause_travel", {{"trainId", k.train0}}, 200, nullptr, {}, "", false},
        {"resuming outside Auto", "resume_travel", {{"trainId", k.train0}}, 400, auto_only, {}, "", false},
        {"resuming a train without a travel", "resume_travel", {{"trainId", 9}}, 200, nullptr, {}, "", false, M::Auto},
        {"the emergency stop in Simulation", "emergency_stop", json::object(), 200, nullptr, emptied, "", false},

        // ---- off the network
        {"taken off the network, its blocks given back", "remove_locomotive_from_network", {{"id", k.loco0.value}},
         200, nullptr,
         with_events(emptied, {block_event(k.west_block, nullptr, true), block_event(k.west_block, nullptr, false),
                               train_event(k.train0, "Train 1", {0}, "OffNetwork", at(k.west, 200)),
                               loco_event(k.loco0.value, {"Loco 1", 80, at(k.west, 160)})}),
         "Undo Remove Locomotive from Network", true},
        {"a locomotive no train holds", "remove_locomotive_from_network", {{"id", 9}}, 400, "Locomotive not found", {},
         "Undo Remove Locomotive from Network", false},

        // ---- the history
        {"removing a finished travel that is not there", "remove_finished_travel", {{"id", 9}}, 200, nullptr,
         {{"travels.finished", json::array()}}, "", false},
        {"clearing the history", "clear_travel_history", json::object(), 200, nullptr,
         {{"travels.finished", json::array()}}, "", false},
        {"resubmitting only in Auto", "resubmit_travel", {{"id", 9}}, 400, auto_only, {}, "", false},
        {"resubmitting a travel not in the history", "resubmit_travel", {{"id", 9}}, 400,
         "Finished travel TravelID(9) not found", {}, "", false, M::Auto},

        // ---- the lists
        {"nothing queued", "get_queued_travels", json::object(), 200, json::array(), {}, "", false},
        {"nothing running", "get_active_travels", json::object(), 200, json::object(), {}, "", false},
        {"nothing finished", "get_finished_travels", json::object(), 200, json::array(), {}, "", false},
    };
    run(cases);

    // A queued request as the list shows it.
    const fs::path file = layout.save(data.path(), "auto.fvx", M::Auto);
    // A new program, since the one in run() ended with that call. The request is again the first
    // one and gets id 1.
    HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());
    ASSERT_EQ(program.invoke("load_project", json{{"path", file.string()}}).status, 200);
    ASSERT_EQ(program.invoke("create_travel_request", request0).body, "1");
    ASSERT_EQ(program.invoke("goto", R"({"id":1})").status, 200);
    const json queued = json::parse(program.invoke("get_queued_travels").body);
    ASSERT_EQ(queued.size(), 1u);
    // The train's id under the name locomotive_id, as in the queue events.
    EXPECT_EQ(queued[0]["locomotive_id"], k.train0);
    // request0 gives no exit side, and the list shows that as null, not as a missing key.
    EXPECT_EQ(queued[0]["exit_side"], nullptr);
    // The execution thread's queue pass may already have tried the request:
    // it then shows why it waits (here a train stands in the target block).
    const json& status = queued[0]["status"];
    // Both outcomes are accepted, because the test does not control whether the execution thread
    // has run its pass yet.
    if (status != message("travel.status.queued")) EXPECT_EQ(status["key"], "travel.error.target_occupied") << status;
    // The time differs from run to run, so its type is checked and not its value.
    EXPECT_TRUE(queued[0]["submitted_at"].is_string());
}

}  // namespace
}  // namespace ferrovanta::rolling_program_test
