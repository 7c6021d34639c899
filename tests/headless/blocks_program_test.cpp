// The block commands through the headless program, on small layouts saved as
// project files and opened afresh for every case: the reply, the events the
// page receives (in order), the Undo item and the title's "*". Moving a
// block's ends is checked with the exact positions its sensors end up at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/writer.h"
#include "project/project.h"
#include "support/headless_program.h"
#include "support/page_records.h"
#include "support/small_layout.h"
#include "support/temp_dir.h"

namespace ferrovanta::blocks_program_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::end_json;
using testing::SmallLayout;

using Event = testing::ProgramEvent;
using Program = testing::HeadlessProgram;

// Builds the JSON a block has in replies and in events. The defaults describe a free block: no
// reservation, written as null rather than left out, and not occupied.
json block_json(BlockID id, const std::string& name, PortReference from, PortReference to, json reserved_by = nullptr,
                bool occupied = false) {
    return json{{"id", id.value},          {"name", name},  {"from", end_json(from)}, {"to", end_json(to)},
                {"reserved_by", reserved_by}, {"occupied", occupied}};
}

// Ends that touch have nothing between them, so the path defaults to an empty array. A longer
// route lists a pair of track id and path id for each track passed, in travel order: from the end
// of "Siding" to the far end of "Yard" that is t, then e.
json route_json(std::uint32_t id, std::pair<BlockID, const char*> from, std::pair<BlockID, const char*> to,
                json path = json::array()) {
    // In these nested braces the JSON library makes an object where every pair starts with a
    // string. The path pairs start with a number and so become plain arrays.
    return json{{"id", id},
                {"from", {{"block_id", from.first.value}, {"side", from.second}}},
                {"to", {{"block_id", to.first.value}, {"side", to.second}}},
                {"path", std::move(path)}};
}

std::string block_path(BlockID id) { return "infra.blocks.entities." + std::to_string(id.value); }

// Expected value of the track-to-block event. Keys are track ids written as text, since JSON
// object keys are strings, while the block ids stay numbers.
json table(std::vector<std::pair<TrackID, BlockID>> entries) {
    // Starting from an explicit object makes an empty table compare equal to {} and not to null.
    json out = json::object();
    for (const auto& [track, block] : entries) out[std::to_string(track.value)] = block.value;
    return out;
}

// One command run on a freshly loaded project, with all that should be seen afterwards. Cases do
// not build on one another, so they can be added, removed or reordered freely.
struct Case {
    std::string name;
    std::string command;
    json args;
    int status;
    json reply;  // the parsed reply; a string for an error text
    std::vector<Event> events;
    // Independent of `dirty`: a refused edit is expected to leave its Undo item while the title
    // stays without "*".
    std::string undo;  // "" when disabled
    bool dirty;
};

// Loads the file afresh for each case and checks everything a case names;
// `without` leaves out the events whose path starts with one of them.
void run_cases(Program& program, const fs::path& file, const std::vector<Case>& cases,
               const std::vector<std::string>& without = {}) {
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A failed load ends the whole run, since the remaining checks would only report the state
        // of an earlier case.
        ASSERT_EQ(program.invoke("load_project", json{{"path", file.string()}}).status, 200);
        (void)program.events();
        // The events of the load have just been read and dropped, so those collected from here on
        // belong to the command.
        const auto reply = program.invoke(k.command, k.args);
        EXPECT_EQ(reply.status, k.status);
        // Parsing without exceptions turns a malformed body into a discarded value, which equals
        // no expected reply. The case then fails and prints the raw body instead of aborting the
        // test. Error texts are JSON strings too, so they compare the same way.
        EXPECT_EQ(json::parse(reply.body, nullptr, false), k.reply) << reply.body;
        std::vector<Event> events = program.events();
        // Removal keeps the order of the remaining events, which the comparison below depends on.
        // With an empty `without` nothing is removed.
        std::erase_if(events, [&](const Event& e) {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test: "infra.routes." drops the paths below it, but not a path that merely
            // contains it.
            return std::any_of(without.begin(), without.end(),
                               [&](const std::string& w) { return e.first.rfind(w, 0) == 0; });
        });
        EXPECT_EQ(events, k.events);
        EXPECT_EQ(program.undo_item(), k.undo);
        EXPECT_EQ(program.title(), "Ferrovanta - " + file.filename().string() + (k.dirty ? "*" : ""));
    }
}

// a - b - c - turnout t, whose straight end leads to e. "Station" runs over
// a and b with a speed limit and a sensor; "Yard" from c to e holds the
// turnout; "Siding" is c alone, occupied and reserved by a train.
struct BlockLayout {
    SmallLayout l;
    TrackID a, b, c, t, e;
    BlockID station, yard, siding;
    SensorID sensor;
    // Kept as a plain number, the form in which it is stored in `reserved_by` and compared in the
    // JSON.
    std::uint32_t train = 0;
    fs::path file;

    explicit BlockLayout(const fs::path& dir) {
        a = l.straight(100), b = l.straight(100), c = l.straight(100), t = l.turnout(), e = l.straight(100);
        l.chain({a, b, c, t});
        // The turnout has more than one far end, so the one that leads to e is picked by its index
        // instead of through the chain.
        l.join(l.end(t, 1), l.end(e, 0));
        station = l.block("Station", l.end(a, 0), l.end(b, 1));
        yard = l.block("Yard", l.end(c, 0), l.end(e, 1));
        // Starts at the same end of c as "Yard". That is why "Station" has routes to both blocks,
        // and why c can be looked up under "Siding".
        siding = l.block("Siding", l.end(c, 0), l.end(c, 1));
        // Tied to "Station" so that the end of the test can see what a sensor holds once its block
        // is deleted.
        sensor = l.sensor(l.at(a, 10), l.at(a, 20), station);
        train = l.train(l.at(e, 50));
        // The limit sits in a table of its own, keyed by block, and not in the block. Deleting
        // "Station" therefore has to change that table as well and send a second event for it.
        l.infra().speed_limits.blocks[station] = 40.0;
        // Both flags are set by hand on the stored block. The train itself stands on e, outside
        // this block, so the state comes from these lines and not from its position.
        Block& s = *l.infra().blocks.get(siding);
        s.occupied = true;
        s.reserved_by = train;
        file = dir / "blocks.fvx";
        // Saving comes last: the program sees only what is in the file, so a change made to the
        // layout after this would not reach it.
        l.save(file);
    }
    json station_json() const { return block_json(station, "Station", l.end(a, 0), l.end(b, 1)); }
    json yard_json() const { return block_json(yard, "Yard", l.end(c, 0), l.end(e, 1)); }
    // The defaults match the saved state. Passing false gives the steps of a forced clear, first
    // (false, true) and then (false, false).
    json siding_json(bool occupied = true, bool reserved = true) const {
        return block_json(siding, "Siding", l.end(c, 0), l.end(c, 1), reserved ? json(train) : json(nullptr),
                          occupied);
    }
};

TEST(BlocksProgram, ReadsAndEdits) {
    // Declared first and so destroyed last, after the program that works in this directory.
    testing::TempDir data;
    const BlockLayout s(data.path());
    Program program(data.path());
    ASSERT_TRUE(program.ready());
    // A new project has none.
    EXPECT_EQ(program.invoke("get_blocks").body, "[]");
    EXPECT_EQ(program.invoke("get_all_blocks").body, "[]");

    // A rename reports the whole block and not just the name, so the expected event is the full
    // record with one field changed.
    json unnamed = s.station_json();
    unnamed["name"] = "";
    // "Siding" was the last block made, so the next id given is one above its own.
    const BlockID next(s.siding.value + 1);
    // Neither track exists. Creating a block does not check its ends, and the event must return
    // these references unchanged.
    const json nowhere_from{{"track", 999}, {"port", 1}}, nowhere_to{{"track", 998}, {"port", 2}};
    // "Yard" has no entry here: its tracks cannot be listed because of the turnout, so t and e
    // belong to no block and c counts for "Siding" alone. The block created between missing tracks
    // adds nothing either.
    const json every_table = table({{s.a, s.station}, {s.b, s.station}, {s.c, s.siding}});
    // Reads leave no events, Undo item or "*". A forced clear does change the block, yet it too
    // leaves the Undo item and the title alone; it sends one event when the occupation goes and
    // another when the reservation goes, and none for a block already free. Deleting sends the
    // block as null first, then the speed limits if it had one, then the table with the tracks of
    // the remaining blocks.
    const std::vector<Case> cases = {
        {"every id", "get_blocks", json::object(), 200, json::array({s.station.value, s.yard.value, s.siding.value}),
         {}, "", false},
        {"every block", "get_all_blocks", json::object(), 200,
         json::array({s.station_json(), s.yard_json(), s.siding_json()}), {}, "", false},
        {"one block", "get_block", {{"id", s.siding.value}}, 200, s.siding_json(), {}, "", false},
        {"an unknown block is null", "get_block", {{"id", 99}}, 200, nullptr, {}, "", false},
        {"a block's tracks", "get_block_tracks", {{"id", s.station.value}}, 200, json::array({s.a.value, s.b.value}),
         {}, "", false},
        {"a block over a turnout", "get_block_tracks", {{"id", s.yard.value}}, 400,
         "Block contains a turnout: TrackID(" + std::to_string(s.t.value) + ")", {}, "", false},
        {"an unknown block's tracks", "get_block_tracks", {{"id", 99}}, 400, "Block not found", {}, "", false},
        {"the block at a track", "get_block_at_position", {{"trackId", s.b.value}}, 200, s.station_json(), {}, "",
         false},
        {"a track in no block", "get_block_at_position", {{"trackId", s.e.value}}, 200, nullptr, {}, "", false},
        {"a track that does not exist", "get_block_at_position", {{"trackId", 999}}, 200, nullptr, {}, "", false},
        {"renamed to nothing", "update_block_name", {{"id", s.station.value}, {"name", ""}}, 200, nullptr,
         {{block_path(s.station), unnamed}}, "Undo Update Block Name", true},
        {"renaming an unknown block", "update_block_name", {{"id", 99}, {"name", "X"}}, 400, "Block not found", {},
         "Undo Update Block Name", false},
        {"deleting a block with a speed limit", "delete_block", {{"id", s.station.value}}, 200, nullptr,
         {{block_path(s.station), nullptr},
          {"infra.speedLimits", json::object()},
          {"infra.trackToBlock", table({{s.c, s.siding}})}},
         "Undo Delete Block", true},
        {"deleting a block without one", "delete_block", {{"id", s.siding.value}}, 200, nullptr,
         {{block_path(s.siding), nullptr}, {"infra.trackToBlock", table({{s.a, s.station}, {s.b, s.station}})}},
         "Undo Delete Block", true},
        {"deleting an unknown block", "delete_block", {{"id", 99}}, 400, "Block not found", {}, "Undo Delete Block",
         false},
        {"clearing a free block", "force_clear_block", {{"id", s.station.value}}, 200, nullptr, {}, "", false},
        {"clearing an occupied, reserved block", "force_clear_block", {{"id", s.siding.value}}, 200, nullptr,
         {{block_path(s.siding), s.siding_json(false, true)}, {block_path(s.siding), s.siding_json(false, false)}}, "",
         false},
        {"clearing an unknown block", "force_clear_block", {{"id", 99}}, 400, "Block not found", {}, "", false},
        {"created nameless between tracks that do not exist", "create_block",
         {{"name", ""}, {"from", nowhere_from}, {"to", nowhere_to}}, 200, next.value,
         {{block_path(next), {{"id", next.value},
                              {"name", ""},
                              {"from", nowhere_from},
                              {"to", nowhere_to},
                              {"reserved_by", nullptr},
                              {"occupied", false}}},
          {"infra.trackToBlock", every_table}},
         "Undo Add Block", true},
        {"the routes between the block ends, as the load made them", "get_all_routes", json::object(), 200,
         json::array({route_json(0, {s.station, "End"}, {s.yard, "Start"}),
                      route_json(1, {s.station, "End"}, {s.siding, "Start"}),
                      route_json(2, {s.yard, "Start"}, {s.station, "End"}),
                      route_json(3, {s.siding, "Start"}, {s.station, "End"}),
                      route_json(4, {s.siding, "End"}, {s.yard, "End"},
                                 {{s.t.value, s.l.path(s.t, 0).value}, {s.e.value, s.l.path(s.e).value}})}),
         {}, "", false},
    };
    // The route table each edit rebuilds has tests of its own.
    run_cases(program, s.file, cases, {"infra.routes."});

    // Ids are never given twice, and a deleted block's sensors keep its id.
    ASSERT_EQ(program.invoke("load_project", json{{"path", s.file.string()}}).status, 200);
    // Both ends lie on a, which "Station" already covers: overlapping blocks are accepted, so the
    // same ends serve for each new block.
    const json ends{{"from", end_json(s.l.end(s.a, 0))}, {"to", end_json(s.l.end(s.a, 1))}};
    // Returns the parsed reply, which is the new block's id. An error would come back as a string
    // and fail the comparison with a number.
    auto create = [&](const char* name) {
        json args = ends;
        args["name"] = name;
        return json::parse(program.invoke("create_block", args).body);
    };
    EXPECT_EQ(create("N"), next.value);
    EXPECT_EQ(create("N+1"), next.value + 1);
    // Deletes the highest id in use, the case where counting on from the largest remaining id
    // would hand out next + 1 again.
    EXPECT_EQ(program.invoke("delete_block", json{{"id", next.value + 1}}).body, "null");
    EXPECT_EQ(program.invoke("delete_block", json{{"id", s.station.value}}).body, "null");
    // The id moves on to next + 2 although next + 1 is free. Reuse would tie whatever still holds
    // an old id to an unrelated block.
    EXPECT_EQ(create("N+2"), next.value + 2);
    // The list has gaps where "Station" and next + 1 were, so an id must not be taken for a
    // position in it.
    EXPECT_EQ(json::parse(program.invoke("get_blocks").body),
              json::array({s.yard.value, s.siding.value, next.value, next.value + 2}));
    // The sensor still names the deleted block, so code that follows a sensor's block id must
    // expect to find no block there.
    EXPECT_EQ(json::parse(program.invoke("get_sensor", json{{"id", s.sensor.value}}).body)["block_id"],
              s.station.value);
}

// p - q - r - s in a row, r's far end trimmed by 3 mm; f a flexible piece of
// 12 mm and g a straight apart. The block runs from q to r with five sensors:
// over the whole block, 10 mm at its start, 17 mm at its finish (to the
// trim), in its middle, and one 0.5 mm off its start.
struct MoveLayout {
    SmallLayout l;
    TrackID p, q, r, s, f, g;
    BlockID block;
    fs::path file;

    explicit MoveLayout(const fs::path& dir) {
        p = l.straight(100), q = l.straight(100), r = l.straight(100), s = l.straight(100);
        // Neither piece is joined to the row. This makes f a block of its own and leaves g with no
        // way to it from q.
        f = l.flexible(12), g = l.straight(100);
        l.chain({p, q, r, s});
        l.trim(r, 1, 3);
        // The sensors that follow get the ids 0 to 4 in the order they are made, and moved()
        // relies on that order.
        block = l.block("Main", l.end(q, 0), l.end(r, 1));
        (void)l.sensor(l.at(q, 0), l.at(r, 100), block);
        (void)l.sensor(l.at(q, 0), l.at(q, 10), block);
        (void)l.sensor(l.at(r, 80), l.at(r, 97), block);
        (void)l.sensor(l.at(q, 40), l.at(q, 60), block);
        (void)l.sensor(l.at(q, 0.5), l.at(q, 20), block);
        file = dir / "move.fvx";
        l.save(file);
    }
    json at(TrackID t, double abscissa) const {
        return json{{"track_id", t.value}, {"path_id", l.path(t).value}, {"abscissa", abscissa}};
    }
    // Takes a plain id so that a block that does not exist, such as 99, can be asked for too.
    json move_args(std::uint32_t id, PortReference from, PortReference to) const {
        return json{{"id", id}, {"from", end_json(from)}, {"to", end_json(to)}};
    }
    // The events of a move: the block, its five sensors at these positions
    // ((from track, from abscissa), (to track, to abscissa)), then the table.
    std::vector<Event> moved(PortReference from, PortReference to,
                             const std::vector<std::pair<json, json>>& sensors, json track_table) {
        std::vector<Event> events{{block_path(block), block_json(block, "Main", from, to)}};
        // Each sensor of the block has an event, including those that stay in place. The index in
        // `sensors` is the sensor id, so the lists must follow the order of creation.
        for (std::uint32_t id = 0; id < sensors.size(); ++id) {
            // The address was given by the layout and a move leaves it alone, so it is read from
            // there and not written out in each case.
            const Sensor& stored = *l.infra().sensors.get(SensorID(id));
            events.emplace_back("infra.sensors.entities." + std::to_string(id),
                                json{{"id", id},
                                     {"address", json::parse(to_json(stored.address))},
                                     {"is_inverted", false},
                                     {"from", sensors[id].first},
                                     {"to", sensors[id].second},
                                     {"block_id", block.value},
                                     {"state", false}});
        }
        events.emplace_back("infra.trackToBlock", std::move(track_table));
        return events;
    }
};

TEST(BlocksProgram, MovingTheEndsCarriesTheSensors) {
    testing::TempDir data;
    MoveLayout m(data.path());
    const SmallLayout& l = m.l;
    Program program(data.path());
    ASSERT_TRUE(program.ready());

    // The ends the block already has, so moving it to them shows what the update does to the
    // sensors by itself.
    const PortReference of = l.end(m.q, 0), ot = l.end(m.r, 1);
    // These two are expected unchanged in every case, even when the block leaves q altogether.
    // Half a millimetre is already too far from the start to count as being at it.
    const json middle = m.at(m.q, 40), middle_to = m.at(m.q, 60), near = m.at(m.q, 0.5), near_to = m.at(m.q, 20);
    // The start sensor keeps its 10 mm, the finish sensor its 17 mm (up to
    // the cap); the whole-block sensor spans the new ends; the middle one and
    // the one 0.5 mm off stay.
    const std::vector<std::pair<json, json>> in_place = {{m.at(m.q, 0), m.at(m.r, 100)},
                                                         {m.at(m.q, 0), m.at(m.q, 10)},
                                                         {m.at(m.r, 83), m.at(m.r, 100)},
                                                         {middle, middle_to},
                                                         {near, near_to}};
    // Used where no way joins the new ends. The block still takes them, but nothing can be
    // measured along it, so the finish sensor stays at 80 to 97 and the block has no tracks in the
    // table.
    const std::vector<std::pair<json, json>> kept = {{m.at(m.q, 0), m.at(m.r, 100)},
                                                     {m.at(m.q, 0), m.at(m.q, 10)},
                                                     {m.at(m.r, 80), m.at(m.r, 97)},
                                                     {middle, middle_to},
                                                     {near, near_to}};
    const json on_q_r = table({{m.q, m.block}, {m.r, m.block}});
    // On the 12 mm piece a sensor at an end gets at most half the length: the 10 mm and the 17 mm
    // one are both cut to 6, giving 0 to 6 and 6 to 12, so they meet without overlapping. With the
    // finish on s, the 17 mm are laid back from that track's end, 83 to 100.
    const std::vector<Case> cases = {
        {"the same ends", "update_block_boundaries", m.move_args(m.block.value, of, ot), 200, nullptr,
         m.moved(of, ot, in_place, on_q_r), "Undo Update Block", true},
        {"the ends swapped", "update_block_boundaries", m.move_args(m.block.value, ot, of), 200, nullptr,
         m.moved(ot, of, in_place, on_q_r), "Undo Update Block", true},
        {"the finish moved on", "update_block_boundaries", m.move_args(m.block.value, of, l.end(m.s, 1)), 200,
         nullptr,
         m.moved(of, l.end(m.s, 1),
                 {{m.at(m.q, 0), m.at(m.s, 100)},
                  {m.at(m.q, 0), m.at(m.q, 10)},
                  {m.at(m.s, 83), m.at(m.s, 100)},
                  {middle, middle_to},
                  {near, near_to}},
                 table({{m.q, m.block}, {m.r, m.block}, {m.s, m.block}})),
         "Undo Update Block", true},
        {"both ends on one 12 mm piece", "update_block_boundaries",
         m.move_args(m.block.value, l.end(m.f, 0), l.end(m.f, 1)), 200, nullptr,
         m.moved(l.end(m.f, 0), l.end(m.f, 1),
                 {{m.at(m.f, 0), m.at(m.f, 12)},
                  {m.at(m.f, 0), m.at(m.f, 6)},
                  {m.at(m.f, 6), m.at(m.f, 12)},
                  {middle, middle_to},
                  {near, near_to}},
                 table({{m.f, m.block}})),
         "Undo Update Block", true},
        {"ends with no way between them", "update_block_boundaries",
         m.move_args(m.block.value, of, l.end(m.g, 1)), 200, nullptr,
         m.moved(of, l.end(m.g, 1), kept, json::object()), "Undo Update Block", true},
        {"an unknown block", "update_block_boundaries", m.move_args(99, of, ot), 400, "Block not found", {},
         "Undo Update Block", false},
    };
    // The spans of each sensor follow its own event; only the order of the
    // records is compared here.
    run_cases(program, m.file, cases, {"sensorSegments.", "infra.routes."});

    // Undoing the refused move gives back the same project.
    ASSERT_EQ(program.invoke("load_project", json{{"path", m.file.string()}}).status, 200);
    // Kept as raw text, so the later comparison covers the order and all fields of the sensors.
    const std::string before = program.invoke("get_all_sensors").body;
    ASSERT_EQ(program.invoke("update_block_boundaries", m.move_args(99, of, ot)).status, 400);
    // The refused move left an Undo item, so there is a step to take back. It must restore the
    // state from before the move, which is the state as loaded.
    EXPECT_EQ(program.invoke("undo").status, 200);
    EXPECT_EQ(program.invoke("get_all_sensors").body, before);
    EXPECT_EQ(json::parse(program.invoke("get_block", json{{"id", m.block.value}}).body),
              block_json(m.block, "Main", of, ot));
}

}  // namespace
}  // namespace ferrovanta::blocks_program_test
