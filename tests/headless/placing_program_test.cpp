// Placing catalogue pieces through the headless program, on a small layout
// saved as a project file and opened afresh for every case: each case's
// reply, the events the page receives in order, the Edit menu's Undo item
// and the title's "*".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "catalog/track_catalog.h"
#include "infra/actuator.h"
#include "infra/track_instance.h"
#include "project/project_file.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/page_records.h"
#include "support/small_layout.h"
#include "support/temp_dir.h"

namespace ferrovanta::placing_program_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HeadlessProgram;
using testing::end_json;
using testing::page_links;
using testing::ProgramEvent;
using testing::SmallLayout;

// A saved layout of two loose straights and a flexible piece, and its file.
struct Layout {
    // EXPECT_TRUE is used because the ASSERT macros return from the enclosing function with a
    // value-less statement that a constructor does not accept. If the project cannot be written,
    // the test is marked failed but goes on.
    Layout() {
        a = l.straight(100);
        b = l.straight(100);
        flex = l.piece(Vendor::Rokuhan, "R016");
        std::string text;
        EXPECT_TRUE(write_project_json_pretty(l.project(), text));
        file = data.path() / "placing.fvx";
        testing::write_file(file, text);
    }

    const TrackCatalog& catalog() const { return l.catalog(); }
    // The lookup's result is dereferenced unchecked, so pass only a reference that the catalogue
    // holds. Refused pieces such as "999" are named in request text alone and never go through
    // here.
    const TrackDefinition& definition(Vendor vendor, const std::string& reference) const {
        return *catalog().find_definition(vendor, reference);
    }
    // The track a placement creates, as the page receives it.
    TrackInstance placed(Vendor vendor, const std::string& reference, TrackID id, Point position,
                         double rotation) const {
        // Fields not set below keep the defaults of TrackInstance, so the expected piece has no
        // altitudes and no flexible shape until a case adds them. The active path is the first one
        // in the definition, so reordering a definition's paths changes the expected events.
        const TrackDefinition& d = definition(vendor, reference);
        TrackInstance t;
        t.id = id;
        t.vendor = vendor;
        t.reference = reference;
        t.definition = d.id;
        t.position = position;
        t.rotation = rotation;
        t.active_path_id = d.paths.front();
        return t;
    }
    // Builds the motor expected next to a placed turnout. The label joins the track id and the
    // role: track 4 with role "M1" gives "Motor 4/M1". The state starts at "Straight" whatever the
    // piece, and no address counts as chosen yet.
    Actuator motor(ActuatorID id, TrackID track, const std::string& role) const {
        Actuator m;
        m.id = id;
        m.track_id = track;
        m.role = role;
        m.label = "Motor " + std::to_string(track.value) + "/" + role;
        m.address_chosen = false;
        m.state = "Straight";
        return m;
    }

    // The project file lies in this directory, and the tests hand the same directory to the
    // program. Each test using Layout declares it before the program, so it is destroyed after it;
    // keep that order.
    testing::TempDir data;
    SmallLayout l;
    TrackID a, b, flex;
    fs::path file;
};

ProgramEvent track_event(const TrackInstance& t) { return testing::entity_event("infra.tracks", t); }
ProgramEvent actuator_event(const Actuator& m) { return testing::entity_event("infra.actuators", m); }

// One request and everything it must cause. The undo label and the dirty mark are separate on
// purpose: an uncommitted bend dirties the project with no undo step, while some refusals leave an
// undo step and a project that is not dirty.
struct Case {
    std::string name;
    std::string command;
    // Kept as text and not as json, because a json object could not hold the same key twice, which
    // one of the cases sends.
    std::string args;  // the request's text, as the page would send it
    int status;
    json reply;
    std::vector<ProgramEvent> events;
    std::string undo;  // the Undo item's label, "" when disabled
    bool dirty;
};

// Measured lengths of flexible track to a thousandth of a millimetre.
std::vector<ProgramEvent> normalised(std::vector<ProgramEvent> events) {
    // The binding is a reference into the by-value copy, so rounding happens in place and the
    // caller's list is untouched. Only received events pass through here, so expected lengths must
    // be written with three decimals at most: a measured 249.9999999 becomes 250.0 and then equals
    // the 250.0 in a case.
    for (auto& [path, value] : events) {
        // Events without a flexible shape pass unchanged. The checks come in this order because
        // indexing by key is only valid on an object.
        if (!value.is_object() || !value.contains("flexible_data") || !value["flexible_data"].is_object()) continue;
        json& length = value["flexible_data"]["length"];
        if (length.is_number()) length = std::round(length.get<double>() * 1000.0) / 1000.0;
    }
    return events;
}

// Runs each case against the one program, reloading the project before each. The readiness check
// here also serves callers that do not make their own. An ASSERT failure returns from this
// function only, so a failed load drops the remaining cases but not the caller's later lines.
void run_cases(HeadlessProgram& program, const Layout& layout, const std::vector<Case>& cases) {
    ASSERT_TRUE(program.ready());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Loading again gives every case the same starting ids, an empty undo stack and a title
        // without "*". Without it the expected new id would hold for the first placement only.
        ASSERT_EQ(program.invoke("load_project", json{{"path", layout.file.string()}}).status, 200);
        (void)program.events();
        // The events caused by loading were drained just before, so what is read after this call
        // belongs to the command under test.
        const auto reply = program.invoke(k.command, k.args);
        auto events = normalised(program.events());
        // The route table every joint rebuilds has tests of its own.
        std::erase_if(events, [](const auto& e) { return e.first.starts_with("infra.routes."); });
        EXPECT_EQ(reply.status, k.status);
        // Parsing with exceptions off turns a malformed body into a discarded value, which differs
        // from the expected reply. The case then fails with the body printed instead of an
        // exception ending the whole run.
        EXPECT_EQ(json::parse(reply.body, nullptr, false), k.reply) << reply.body;
        // The lists are compared whole, so order, number and content all count; a refusal with an
        // empty list proves that the page was told nothing.
        EXPECT_EQ(events, k.events);
        EXPECT_EQ(program.undo_item(), k.undo);
        EXPECT_EQ(program.title(), "Ferrovanta - placing.fvx" + std::string(k.dirty ? "*" : ""));
    }
}

// Default arguments for a placement; each key in extra replaces the default of that name or adds a
// new one. The position and rotation here must agree with the point and the 90 degrees used for
// the expected pieces.
json placement(const std::string& vendor, const std::string& reference, json extra = json::object()) {
    json args = {{"vendor", vendor}, {"reference", reference}, {"position", {{"x", 10.5}, {"y", -20}}},
                 {"rotation", 90}, {"altitude", nullptr}, {"connections", json::array()}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
}

TEST(PlacingProgram, PiecesMotorsAltitudesAndJoints) {
    Layout layout;
    HeadlessProgram program(layout.data.path());
    ASSERT_TRUE(program.ready());

    // The layout in memory and the saved project hold the same pieces, so its next ids predict
    // those the program hands out after loading.
    const TrackID n(layout.l.infra().tracks.next_id());
    const ActuatorID m(layout.l.infra().actuators.next_id());
    const Point at{10.5, -20};
    const TrackInstance straight = layout.placed(Vendor::Generic, "002", n, at, 90);
    const TrackInstance turnout = layout.placed(Vendor::Generic, "020", n, at, 90);
    const TrackInstance curved = layout.placed(Vendor::Rokuhan, "R057", n, at, 90);
    const TrackInstance scissors = layout.placed(Vendor::Rokuhan, "R082", n, at, 90);
    // The requested altitude of 12.3456 is expected as 12.346 at every port of the piece. The case
    // expects two track events, first the piece without altitudes and then this one.
    TrackInstance raised = straight;
    for (PortID port : layout.definition(Vendor::Generic, "002").ports) raised.port_altitudes[port] = 12.346;

    const PortReference a1 = layout.l.end(layout.a, 1), b0 = layout.l.end(layout.b, 0);
    const std::vector<PortID>& ports = layout.definition(Vendor::Generic, "002").ports;
    // These name the ends of a piece that does not exist yet, which works because its id is
    // already known.
    const PortReference n0{n, ports[0]}, n1{n, ports[1]};
    // Expected before the links event of every joint made. The table is empty because the layout
    // defines no blocks. Each links event carries the full list so far: the first has one link,
    // the second has both, and the skipped joint adds neither event.
    const ProgramEvent table{"infra.trackToBlock", json::object()};
    const std::string undo = "Undo Add Track";

    // The refusals differ in what they leave behind. An unknown reference sent through
    // add_track_instance leaves an undo step, while place_track_instance leaves none. An argument
    // that cannot be read, such as the vendor "Lima", leaves none even through add_track_instance.
    // In all of them the title stays without "*".
    const std::vector<Case> cases = {
        {"a plain straight", "place_track_instance", placement("Generic", "002").dump(), 200, n.value,
         {track_event(straight)}, undo, true},
        {"the same through add_track_instance", "add_track_instance", placement("Generic", "002").dump(), 200, n.value,
         {track_event(straight)}, undo, true},
        {"a turnout with one motor", "place_track_instance", placement("Generic", "020").dump(), 200, n.value,
         {track_event(turnout), actuator_event(layout.motor(m, n, "Motor"))}, undo, true},
        {"a curved turnout's motor starts at Straight", "place_track_instance", placement("Rokuhan", "R057").dump(), 200,
         n.value, {track_event(curved), actuator_event(layout.motor(m, n, "Motor"))}, undo, true},
        {"a scissors crossing's four motors in name order", "place_track_instance", placement("Rokuhan", "R082").dump(),
         200, n.value,
         {track_event(scissors), actuator_event(layout.motor(m, n, "M1")),
          actuator_event(layout.motor(ActuatorID(m.value + 1), n, "M2")),
          actuator_event(layout.motor(ActuatorID(m.value + 2), n, "M3")),
          actuator_event(layout.motor(ActuatorID(m.value + 3), n, "M4"))},
         undo, true},
        {"\"Marklin\" names Maerklin", "place_track_instance", placement("Marklin", "no such piece").dump(), 400,
         "Definition not found: Maerklin reference no such piece", {}, "", false},
        {"an altitude reaches every end, rounded", "place_track_instance",
         placement("Generic", "002", {{"altitude", 12.3456}}).dump(), 200, n.value,
         {track_event(straight), track_event(raised)}, undo, true},
        {"an altitude of 0 stores nothing", "add_track_instance", placement("Generic", "002", {{"altitude", 0}}).dump(),
         200, n.value, {track_event(straight)}, undo, true},
        {"joints in order, one to a missing piece skipped", "place_track_instance",
         placement("Generic", "002",
                   {{"connections", json::array({json::array({end_json(a1), ports[0].value}),
                                                 json::array({{{"track", 999}, {"port", 1}}, ports[0].value}),
                                                 json::array({end_json(b0), ports[1].value})})}})
             .dump(),
         200, n.value,
         {track_event(straight), table, {"infra.connections", page_links({{a1, n0}})}, table,
          {"infra.connections", page_links({{a1, n0}, {b0, n1}})}},
         undo, true},
        {"an unknown reference leaves the undo stack alone", "place_track_instance",
         placement("Generic", "999").dump(), 400, "Definition not found: Generic reference 999", {}, "", false},
        {"add_track_instance keeps its undo step on a refusal", "add_track_instance", placement("Peco", "x").dump(), 400,
         "Definition not found: Peco reference x", {}, undo, false},
        {"an unreadable joint list", "place_track_instance",
         placement("Generic", "002", {{"connections", json::array({json::array({end_json(a1)})})}}).dump(), 400,
         "invalid args `connections` for command `place_track_instance`: invalid length 1, expected a tuple of "
         "size 2",
         {}, "", false},
        {"an unknown vendor", "add_track_instance", placement("Lima", "002").dump(), 400,
         "invalid args `vendor` for command `add_track_instance`: unknown variant `Lima`, expected one of "
         "`Fleischmann`, `Maerklin`, `Marklin`, `Jouef`, `Peco`, `Rokuhan`, `Generic`", {}, "", false},
    };
    run_cases(program, layout, cases);
}

// The first shape of flexible track: a straight curve between its ends with
// handles at the thirds, its length measured.
TEST(PlacingProgram, FlexibleTrackGetsItsFirstNodes) {
    // Checked outside the case table because the length is held to 1e-9 here, finer than the
    // rounding to a thousandth applied there.
    Layout layout;
    HeadlessProgram program(layout.data.path());
    ASSERT_TRUE(program.ready());
    ASSERT_EQ(program.invoke("load_project", json{{"path", layout.file.string()}}).status, 200);
    (void)program.events();

    const auto reply = program.invoke("place_track_instance", placement("Rokuhan", "R016"));
    ASSERT_EQ(reply.status, 200);
    const auto events = program.events();
    // An ASSERT, since the next line indexes the list. With no joints and no altitude, the new
    // track is the only event.
    ASSERT_EQ(events.size(), 1u);
    // A copy, so that the length can be taken out after its own check and the rest compared
    // exactly.
    json flex = events[0].second["flexible_data"];
    EXPECT_NEAR(flex["length"].get<double>(), 330.0, 1e-9);
    flex.erase("length");
    // The nodes are in the piece's own coordinates: they start at 0,0 although the piece is placed
    // at 10.5,-20 and turned by 90 degrees. The handles sit at 330 / 3 = 110 and at 220, and the
    // outer side of each end has none.
    const json expected = json::parse(R"({"path":[
        {"position":{"x":0.0,"y":0.0},"left_handle":null,"right_handle":{"x":110.0,"y":0.0}},
        {"position":{"x":330.0,"y":0.0},"left_handle":{"x":220.0,"y":0.0},"right_handle":null}]})");
    EXPECT_EQ(flex, expected);
}

// A refused placement while a redo step waits changes nothing: both stacks,
// the Edit menu and the ids stay as they were.
TEST(PlacingProgram, RefusalKeepsRedoStackAndIds) {
    Layout layout;
    HeadlessProgram program(layout.data.path());
    ASSERT_TRUE(program.ready());
    ASSERT_EQ(program.invoke("load_project", json{{"path", layout.file.string()}}).status, 200);
    // The ids used below are n for the first turnout, n + 1 for the straight and n + 2 for the
    // last turnout.
    const std::uint32_t n = layout.l.infra().tracks.next_id();

    ASSERT_EQ(program.invoke("place_track_instance", placement("Generic", "020")).body, std::to_string(n));
    ASSERT_EQ(program.invoke("place_track_instance", placement("Generic", "002")).body, std::to_string(n + 1));
    // Takes back only the straight, which leaves one step on each stack, so a change to either
    // would show.
    ASSERT_EQ(program.invoke("undo").body, "true");
    (void)program.events();
    const std::string undo = program.undo_item(), redo = program.redo_item();
    // Pinning both labels first keeps the later comparisons from passing on two empty ones.
    ASSERT_EQ(undo, "Undo Add Track");
    ASSERT_EQ(redo, "Redo Add Track");

    const auto refused = program.invoke("place_track_instance", placement("Generic", "no such piece"));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(program.events(), std::vector<ProgramEvent>{});
    EXPECT_EQ(program.undo_item(), undo);
    EXPECT_EQ(program.redo_item(), redo);
    // The redo step is still there and brings back the second piece.
    ASSERT_EQ(program.invoke("redo").body, "true");
    EXPECT_EQ(program.invoke("get_track", json{{"id", n + 1}}).status, 200);
    // The status alone would accept a "null" body, so the body is checked as well.
    EXPECT_NE(program.invoke("get_track", json{{"id", n + 1}}).body, "null");
    // The counters did not move: the next pieces take the next ids, the
    // turnout's motor counter included.
    ASSERT_EQ(program.invoke("place_track_instance", placement("Generic", "021")).body, std::to_string(n + 2));
    const json motors = json::parse(program.invoke("get_all_actuators").body, nullptr, false);
    ASSERT_TRUE(motors.is_array());
    // Two motors, one for each turnout; the straight brings none. This also guards the indexing
    // below.
    ASSERT_EQ(motors.size(), 2u);
    // Consecutive motor ids show that neither the refusal nor the undo and redo moved the motor
    // counter. The check relies on the reply listing the older motor first.
    EXPECT_EQ(motors[1]["id"], motors[0]["id"].get<std::uint32_t>() + 1);
    EXPECT_EQ(motors[1]["track_id"], n + 2);
}

}  // namespace
}  // namespace ferrovanta::placing_program_test

namespace ferrovanta::placing_program_test {
namespace {

// Request for one change of shape. With commit true the cases expect an undo step; with false they
// expect none, but an extra "infra-updated" event after the track's.
json bend(std::uint32_t id, json path, bool commit) {
    return json{{"id", id}, {"path", std::move(path)}, {"commit", commit}};
}

json point(double x, double y) { return json{{"x", x}, {"y", y}}; }
// An expected node without handles; point builds the request's side, this the side to compare
// with.
FlexNode bare(double x, double y) { return FlexNode{Point{x, y}, std::nullopt, std::nullopt}; }

TEST(FlexibleTrackProgram, BendMeasureAndRefuse) {
    Layout layout;
    HeadlessProgram program(layout.data.path());
    const std::uint32_t flex = layout.flex.value, fixed = layout.a.value;
    // Copies of the pieces as saved, so expected events keep every field that a bend leaves alone.
    const TrackInstance flex_track = *layout.l.infra().tracks.get(layout.flex);
    const TrackInstance fixed_track = *layout.l.infra().tracks.get(layout.a);
    // The piece is taken by value, so each case shapes a fresh copy and none inherits the nodes of
    // another.
    auto shaped = [](TrackInstance t, std::vector<FlexNode> nodes, double length) {
        t.flexible_data = FlexibleData{std::move(nodes), length};
        return track_event(t);
    };
    // A quarter circle of radius 100 as one cubic curve, each handle 55.228475 along the tangent
    // from its end. The cases expect a length of 157.084 for it, not the 157.080 of a true arc.
    const FlexNode q0{Point{100, 0}, std::nullopt, Point{100, 55.228475}};
    const FlexNode q1{Point{0, 100}, Point{55.228475, 100}, std::nullopt};
    // Three ways of saying little must all read as the same nodes: a handle left out, a handle
    // given as null, and an unknown key that is dropped.
    const json quarter_objects = json::array({{{"position", point(100, 0)}, {"right_handle", point(100, 55.228475)}},
                                              {{"position", point(0, 100)},
                                               {"left_handle", point(55.228475, 100)},
                                               {"right_handle", nullptr},
                                               {"comment", "ignored"}}});
    // The same curve with each node as an array of position, left handle and right handle. Points
    // appear both as pairs and as objects, so the two forms may be mixed within one node.
    const json quarter_arrays = json::array({json::array({json::array({100, 0}), nullptr, point(100, 55.228475)}),
                                             json::array({point(0, 100), json::array({55.228475, 100}), nullptr})});
    const std::string undo = "Undo Edit Flexible Track";
    const std::string path_error = "invalid args `path` for command `update_flexible_track_path`: ";
    // Still a finite double, so it can be sent and read, but the distance from -big to big is
    // 3.4e308, beyond the largest double of about 1.8e308. The refusal therefore concerns
    // measuring the path, not reading a number.
    const double big = 1.7e308;

    // With commit true, an unreadable path or one that cannot be measured leaves no undo step,
    // while a missing piece does leave one. Without commit, a missing piece leaves none either. No
    // refusal sends an event or dirties the project.
    const std::vector<Case> cases = {
        {"a committed quarter circle, objects", "update_flexible_track_path",
         bend(flex, quarter_objects, true).dump(), 200, nullptr, {shaped(flex_track, {q0, q1}, 157.084)}, undo,
         true},
        {"the rest of a drag, arrays", "update_flexible_track_path", bend(flex, quarter_arrays, false).dump(), 200,
         nullptr, {shaped(flex_track, {q0, q1}, 157.084), {"infra-updated", nullptr}}, "", true},
        {"a fixed piece takes a shape", "update_flexible_track_path",
         bend(fixed, json::array({{{"position", point(0, 0)}}, {{"position", point(0, 250)}}}), true).dump(), 200,
         nullptr, {shaped(fixed_track, {bare(0, 0), bare(0, 250)}, 250.0)}, undo, true},
        {"one node measures 0", "update_flexible_track_path",
         bend(flex, json::array({{{"position", point(3, 4)}}}), true).dump(), 200, nullptr,
         {shaped(flex_track, {bare(3, 4)}, 0.0)}, undo, true},
        {"an empty path", "update_flexible_track_path", bend(flex, json::array(), false).dump(), 200, nullptr,
         {shaped(flex_track, {}, 0.0), {"infra-updated", nullptr}}, "", true},
        // Arguments are parsed before they are read: a key given twice keeps its later value.
        {"a key given twice", "update_flexible_track_path",
         R"({"id":)" + std::to_string(flex) +
             R"(,"path":[{"position":{"x":9,"y":9},"position":{"x":0,"y":0}},{"position":[0,40]}],"commit":true})",
         200, nullptr, {shaped(flex_track, {bare(0, 0), bare(0, 40)}, 40.0)}, undo, true},
        {"a missing piece keeps the committed undo step", "update_flexible_track_path",
         bend(999, quarter_objects, true).dump(), 400, "Track not found", {}, undo, false},
        {"a missing piece without commit", "update_flexible_track_path", bend(999, quarter_objects, false).dump(),
         400, "Track not found", {}, "", false},
        {"a node array of the wrong length", "update_flexible_track_path",
         bend(flex, json::array({json::array({point(0, 0), nullptr})}), true).dump(), 400,
         path_error + "invalid length 2, expected struct FlexNode with 3 elements", {}, "", false},
        {"a node without a position", "update_flexible_track_path",
         bend(flex, json::array({{{"left_handle", nullptr}}}), true).dump(), 400,
         path_error + "missing field `position`", {}, "", false},
        {"a path that is not an array", "update_flexible_track_path", bend(flex, json::object(), true).dump(), 400,
         path_error + "invalid type: map, expected a sequence", {}, "", false},
        {"coordinates near the largest double", "update_flexible_track_path",
         bend(flex, json::array({{{"position", point(-big, 0)}}, {{"position", point(big, 0)}}}), true).dump(), 400,
         "Invalid flexible track path", {}, "", false},
        {"handles near the largest double", "update_flexible_track_path",
         bend(flex,
              json::array({{{"position", point(0, 0)}, {"right_handle", point(big, big)}},
                           {{"position", point(0, 0)}, {"left_handle", point(-big, -big)}}}),
              false)
             .dump(),
         400, "Invalid flexible track path", {}, "", false},
    };
    run_cases(program, layout, cases);
}

}  // namespace
}  // namespace ferrovanta::placing_program_test
