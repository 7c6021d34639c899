// Deleting, moving and trimming laid pieces and giving them real lengths,
// through the headless program on small layouts saved as project files and
// opened afresh for every case: each case's reply, the events the page
// receives in order, the Edit menu's Undo item, the title's "*", and where it
// shows what stayed, a read afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "elevation/elevation.h"
#include "infra/track_instance.h"
#include "json/value.h"
#include "json/writer.h"
#include "project/project.h"
#include "rolling/footprint.h"
#include "rolling/locomotive_view.h"
#include "support/headless_program.h"
#include "support/page_records.h"
#include "support/small_layout.h"
#include "support/temp_dir.h"

namespace ferrovanta::track_edits_program_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HeadlessProgram;
using testing::as_json;
using testing::page_links;
using testing::ProgramEvent;
using testing::SmallLayout;

// A changed piece is reported as its whole record, so the cases start from a complete
// TrackInstance and alter the fields the command should have touched.
ProgramEvent track_event(const TrackInstance& t) { return testing::entity_event("infra.tracks", t); }

// A query sent after the case's command, on the project that command has just left. The body is
// compared as parsed JSON, so key order does not matter; the status goes unchecked.
struct Read {
    std::string command;
    json args;
    json reply;
};

// One command on the freshly opened file, with what it must leave behind. A command refused by its
// own checks still expects its undo label with a title free of "*", while arguments that cannot be
// read expect no label; a new refusal case has to pick the matching pair.
struct Case {
    std::string name;
    std::string command;
    json args;
    int status;
    std::optional<json> reply;  // none: not compared (the reader's own wording)
    // Compared as a whole list, so order and number count; an empty list demands that nothing is
    // reported apart from the filtered route table.
    std::vector<ProgramEvent> events;
    std::string undo;  // the Undo item's label, "" when disabled
    bool dirty;
    std::optional<Read> then = std::nullopt;
};

// Plays a table against one running program. Opening the file before each case takes back the
// previous edits and the undo item, so rows do not depend on their order: the last row of both
// tables expects an empty undo label right after rows that expect one.
void run_cases(HeadlessProgram& program, const fs::path& file, const std::vector<Case>& cases) {
    ASSERT_TRUE(program.ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(program.invoke("load_project", json{{"path", file.string()}}).status, 200);
        (void)program.events();
        // Taking the events once before this call discards those of opening the file, so what is
        // collected below belongs to this command.
        const auto reply = program.invoke(c.command, c.args);
        EXPECT_EQ(reply.status, c.status);
        // Parsing without exceptions turns a malformed body into a discarded value, which equals
        // no expected reply, so the case fails and prints the body instead of throwing.
        if (c.reply) EXPECT_EQ(json::parse(reply.body, nullptr, false), *c.reply) << reply.body;
        // The route table the edits rebuild has tests of its own.
        auto events = program.events();
        std::erase_if(events, [](const auto& e) { return e.first.starts_with("infra.routes."); });
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(program.undo_item(), c.undo);
        EXPECT_EQ(program.title(), "Ferrovanta - " + file.filename().string() + (c.dirty ? "*" : ""));
        if (c.then) {
            const auto read = program.invoke(c.then->command, c.then->args);
            EXPECT_EQ(json::parse(read.body, nullptr, false), c.then->reply) << c.then->command;
        }
    }
}

// d - a - b - c in a row: a trimmed at both ends, b a turnout with its motor
// and a speed limit, c the whole of block "Main".
TEST(TrackEditsProgram, DeleteMoveAndTrim) {
    testing::TempDir data;
    SmallLayout l;
    const TrackID d = l.straight(100), a = l.straight(100), b = l.turnout(), c = l.straight(100);
    // Joins end 1 of each piece to end 0 of the next, which gives the three joints d_a, a_b and
    // b_c named below.
    l.chain({d, a, b, c});
    // Trimmed after joining, so both ends of a are trimmed and joined at once; the trim case needs
    // that to tell a kept offset from a dropped one.
    l.trim(a, 0, 12.5);
    l.trim(a, 1, 8.0);
    l.infra().speed_limits.tracks[b] = 40.0;
    const BlockID main = l.block("Main", l.end(c, 0), l.end(c, 1));
    const fs::path file = data.path() / "edits.fvx";
    l.save(file);

    // The program edits the project it reads from the file, so this copy keeps the starting state
    // and can supply the expected records.
    const Infrastructure& infra = l.infra();
    const auto d_a = std::pair{l.end(d, 1), l.end(a, 0)}, a_b = std::pair{l.end(a, 1), l.end(b, 0)},
               b_c = std::pair{l.end(b, 1), l.end(c, 0)};
    const json main_block = as_json(*infra.blocks.get(main));
    // Works on a copy of the stored piece, so one row's change does not show up in another's
    // expectation. The id must exist in the layout, as the lookup is dereferenced directly.
    auto with = [&](TrackID id, auto change) {
        TrackInstance t = *infra.tracks.get(id);
        change(t);
        return track_event(t);
    };
    // The piece-to-block map is reported whole, keyed by the piece id as text. Deleting b and
    // trimming a expect it too, although its content is the same as before.
    const ProgramEvent c_in_main{"infra.trackToBlock", {{std::to_string(c.value), main.value}}};
    const ProgramEvent no_blocks{"infra.trackToBlock", json::object()};
    const std::string port0 = std::to_string(l.end(a, 0).port.value);

    // In the reply column nullptr is a JSON null that must match, while std::nullopt skips the
    // comparison; in an event a null value marks a removed entity. The trim row repeats 12.5 for
    // end 0 and leaves out end 1, which had 8.0: d_a stays because its offset is unchanged, a_b
    // goes because its offset changed. Deletions report the joints first, whereas this trim
    // reports the block map first and the piece last.
    const std::vector<Case> cases = {
        {"deleting a piece with joints, a motor and a speed limit", "delete_track_instance", {{"id", b.value}}, 200,
         nullptr,
         {{"infra.connections", page_links({d_a})},
          {"infra.actuators.entities.0", nullptr},
          {"infra.speedLimits", json::object()},
          {"infra.tracks.entities." + std::to_string(b.value), nullptr},
          c_in_main},
         "Undo Delete Track", true, Read{"get_all_connections", json::object(), page_links({d_a})}},
        {"deleting the piece a block lies on: no speed limits, the block stays", "delete_track_instance",
         {{"id", c.value}}, 200, nullptr,
         {{"infra.connections", page_links({d_a, a_b})},
          {"infra.tracks.entities." + std::to_string(c.value), nullptr},
          no_blocks},
         "Undo Delete Track", true, Read{"get_all_blocks", json::object(), json::array({main_block})}},
        {"moving a piece keeps its joints", "update_track_instance",
         {{"id", b.value}, {"position", {1.5, -2}}, {"rotation", 33.25}}, 200, nullptr,
         {with(b,
               [](TrackInstance& t) {
                   t.position = Point{1.5, -2.0};
                   t.rotation = 33.25;
               })},
         "Undo Move Track", true, Read{"get_all_connections", json::object(), page_links({d_a, a_b, b_c})}},
        {"a trim that drops one offset parts that end only", "update_track_offsets",
         {{"id", a.value}, {"offsets", {{port0, 12.5}}}}, 200, nullptr,
         {c_in_main,
          {"infra.connections", page_links({d_a, b_c})},
          with(a, [&](TrackInstance& t) { t.port_offsets.erase(l.end(a, 1).port); })},
         "Undo Trim Track", true},
        {"no offsets on a piece without any", "update_track_offsets",
         {{"id", c.value}, {"offsets", json::object()}}, 200, nullptr, {with(c, [](TrackInstance&) {})},
         "Undo Trim Track", true},
        {"deleting an unknown piece", "delete_track_instance", {{"id", 999}}, 400, "Track not found", {},
         "Undo Delete Track", false},
        {"moving an unknown piece", "update_track_instance",
         {{"id", 999}, {"position", {{"x", 0}, {"y", 0}}}, {"rotation", 0}}, 400, "Track not found", {},
         "Undo Move Track", false},
        {"trimming an unknown piece", "update_track_offsets", {{"id", 999}, {"offsets", json::object()}}, 400,
         "Track not found", {}, "Undo Trim Track", false},
        {"an offset keyed by something else than a port id", "update_track_offsets",
         {{"id", a.value}, {"offsets", {{"A", 1}}}}, 400, std::nullopt, {}, "", false},
    };
    HeadlessProgram program(data.path());
    run_cases(program, file, cases);
}

// Pieces of 50 and 100 mm; three of 100 mm in a row with a train on them; a
// 100 mm piece trimmed to 80; a turnout; and a ramp climbing 4 mm over two
// pieces between two level pieces.
struct RealLengthLayout {
    RealLengthLayout() {
        s50 = l.straight(50);
        s100 = l.straight(100);
        q1 = l.straight(100);
        q2 = l.straight(100);
        q3 = l.straight(100);
        l.chain({q1, q2, q3});
        (void)l.train(l.at(q3, 90.0));
        trimmed = l.straight(100);
        l.trim(trimmed, 1, 20.0);
        turnout = l.turnout();
        low = l.straight(100);
        r1 = l.straight(100);
        r2 = l.straight(100);
        high = l.straight(100);
        l.chain({low, r1, r2, high});
        (void)l.infra().levels.add_entity(Level{0, "Ground", 0.0});
        (void)l.infra().levels.add_entity(Level{0, "Upper", 4.0});
        // A joint's height is stored on both ends that meet there, so r1's end 1 and r2's end 0
        // get the same 2.0, half of the 4 mm climb in the middle of 200 mm.
        l.altitude(r1, 1, 2.0);
        l.altitude(r2, 0, 2.0);
        l.altitude(r2, 1, 4.0);
        l.altitude(high, 0, 4.0);
        l.altitude(high, 1, 4.0);
        // A real length that differs from the nominal 50, so the table can show that shares follow
        // the nominal lengths and that null removes an earlier value.
        l.set_real_length(s50, 60.0);
        file = data.path() / "lengths.fvx";
        l.save(file);
    }

    // The track events of these pieces after the change, ascending.
    std::vector<ProgramEvent> tracks(const std::map<TrackID, std::function<void(TrackInstance&)>>& changes) {
        std::vector<ProgramEvent> out;
        // The map runs in ascending id order, so the expected events come out sorted even where
        // the command lists its ids in another order.
        for (const auto& [id, change] : changes) {
            TrackInstance t = *l.infra().tracks.get(id);
            change(t);
            out.push_back(track_event(t));
        }
        return out;
    }
    // The train as the page receives it once the pieces have these real lengths.
    ProgramEvent train(const std::map<TrackID, std::optional<double>>& lengths) {
        // The footprint and the view are computed from the layout itself, so the lengths are
        // written into it for the time of the calculation and put back afterwards; otherwise later
        // rows would build their expectations from altered pieces. The ids must exist in the
        // layout.
        Infrastructure& infra = l.infra();
        std::map<TrackID, std::optional<double>> before;
        for (const auto& [id, length] : lengths) {
            before[id] = infra.tracks.get(id)->real_length;
            infra.tracks.get(id)->real_length = length;
        }
        Train train = l.train_record(0);
        refresh_train_footprint(train, infra, l.project().locomotives);
        std::string text;
        JsonWriter w(text);
        write_json_value(w, train_view_value(build_train_view(train, infra, l.project().locomotives)));
        // Restored last, because build_train_view is given the layout as well as
        // refresh_train_footprint.
        for (const auto& [id, length] : before) infra.tracks.get(id)->real_length = length;
        return {"trains.entities.0", json::parse(text)};
    }

    testing::TempDir data;
    SmallLayout l;
    TrackID s50, s100, q1, q2, q3, trimmed, turnout, low, r1, r2, high;
    fs::path file;
};

// Successful rows expect the changed pieces followed by train 0, even when those pieces are not
// joined to the row the train stands on, such as s50. Refusals expect no event, so one bad id must
// leave the other pieces of the request untouched.
TEST(TrackEditsProgram, RealLengths) {
    RealLengthLayout k;
    using Change = std::function<void(TrackInstance&)>;
    auto length = [](double mm) -> Change { return [mm](TrackInstance& t) { t.real_length = mm; }; };
    const Change cleared = [](TrackInstance& t) { t.real_length.reset(); };
    auto ids = [](std::vector<TrackID> tracks) {
        json out = json::array();
        for (TrackID t : tracks) out.push_back(t.value);
        return out;
    };
    // Here changes describes the piece records to expect and lengths what the train is measured
    // with; they are separate because a re-graded neighbour changes its altitude without a new
    // length.
    auto events = [&](std::map<TrackID, Change> changes, std::map<TrackID, std::optional<double>> lengths) {
        std::vector<ProgramEvent> out = k.tracks(changes);
        out.push_back(k.train(lengths));
        return out;
    };
    const std::string undo = "Undo Set Real Length";
    const PortID r1_high = k.l.end(k.r1, 1).port, r2_low = k.l.end(k.r2, 0).port;
    const std::string turnout_refusal =
        "Track TrackID(" + std::to_string(k.turnout.value) + ") has more than one path: it cannot take a real length";

    // A total is shared by nominal length, not by an earlier real length: 165 over 50 and 100
    // gives 165 * 50 / 150 = 55 and 110, although s50 already had 60. Shares are rounded to three
    // decimals and the rest is not handed out, so 100 over three even pieces is 33.333 each,
    // 99.999 together. The total 1.7e308 is itself a finite double, so that refusal concerns the
    // computed shares.
    const std::vector<Case> cases = {
        {"shared in proportion", "set_tracks_real_length", {{"ids", ids({k.s100, k.s50})}, {"total", 165}}, 200,
         nullptr, events({{k.s50, length(55)}, {k.s100, length(110)}}, {{k.s50, 55.0}, {k.s100, 110.0}}), undo,
         true},
        {"three even pieces round each share; the train is measured anew", "set_tracks_real_length",
         {{"ids", ids({k.q1, k.q2, k.q3})}, {"total", 100}}, 200, nullptr,
         events({{k.q1, length(33.333)}, {k.q2, length(33.333)}, {k.q3, length(33.333)}},
                {{k.q1, 33.333}, {k.q2, 33.333}, {k.q3, 33.333}}),
         undo, true},
        {"a trimmed piece counts its usable stretch", "set_tracks_real_length",
         {{"ids", ids({k.trimmed})}, {"total", 88}}, 200, nullptr,
         events({{k.trimmed, length(88)}}, {{k.trimmed, 88.0}}), undo, true},
        {"null clears", "set_tracks_real_length", {{"ids", ids({k.s50, k.s100})}, {"total", nullptr}}, 200, nullptr,
         events({{k.s50, cleared}, {k.s100, cleared}}, {{k.s50, std::nullopt}}), undo, true},
        {"a ramp is re-graded between its ends", "set_tracks_real_length", {{"ids", ids({k.r1})}, {"total", 300}},
         200, nullptr,
         events({{k.r1,
                  [&](TrackInstance& t) {
                      t.real_length = 300.0;
                      // Once r1 is 300 long the ramp climbs 4 mm over 300 + 100 mm, so the joint
                      // lies at 4 * 300 / 400 = 3.0 instead of 2.0; r2 keeps its length yet is
                      // reported for the same height.
                      t.port_altitudes[r1_high] = 3.0;
                  }},
                 {k.r2, [&](TrackInstance& t) { t.port_altitudes[r2_low] = 3.0; }}},
                {{k.r1, 300.0}}),
         undo, true},
        {"duplicates and unknown ids: the lowest is named", "set_tracks_real_length",
         {{"ids", {999, 998, 999}}, {"total", 10}}, 400, "Track not found: TrackID(998)", {}, undo, false},
        {"a turnout, also when clearing", "set_tracks_real_length",
         {{"ids", ids({k.s50, k.turnout})}, {"total", nullptr}}, 400, turnout_refusal, {}, undo, false},
        {"no ids", "set_tracks_real_length", {{"ids", json::array()}, {"total", 10}}, 400, "No track given", {},
         undo, false},
        {"a total of 0", "set_tracks_real_length", {{"ids", ids({k.s50})}, {"total", 0}}, 400,
         "A real length must be positive", {}, undo, false},
        {"a negative total", "set_tracks_real_length", {{"ids", ids({k.s50})}, {"total", -5}}, 400,
         "A real length must be positive", {}, undo, false},
        {"a total whose shares overflow", "set_tracks_real_length",
         {{"ids", ids({k.s50, k.s100})}, {"total", 1.7e308}}, 400, "A real length must be finite", {}, undo, false},
        {"a total that is not a number", "set_tracks_real_length", {{"ids", ids({k.s50})}, {"total", "10"}}, 400,
         std::nullopt, {}, "", false},
    };
    HeadlessProgram program(k.data.path());
    run_cases(program, k.file, cases);
}

// Two straights laid and joined through the commands, the second then trimmed
// step by step, each step saved and opened again: an end sent with an offset
// of 0 is not trimmed and keeps its joint; trimming the joined end parts it.
TEST(TrackEditsProgram, TrimsKeepTheUntrimmedEndsJointThroughSaving) {
    testing::TempDir data;
    SmallLayout l;
    const fs::path file = data.path() / "trim.fvx";
    l.save(file);
    const std::vector<PortID>& ports = l.catalog().find_definition(Vendor::Generic, "002")->ports;
    HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());
    ASSERT_EQ(program.invoke("load_project", json{{"path", file.string()}}).status, 200);
    // The connections are pairs of an end already laid and the port of the new piece that joins
    // it. The reply body is the bare id of the new piece, so a refusal with other text would make
    // std::stoul throw.
    auto place = [&](json connections) {
        const auto reply = program.invoke("place_track_instance",
                                          json{{"vendor", "Generic"}, {"reference", "002"},
                                               {"position", {{"x", 0}, {"y", 0}}}, {"rotation", 0},
                                               {"altitude", nullptr}, {"connections", std::move(connections)}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return TrackID(static_cast<std::uint32_t>(std::stoul(reply.body)));
    };
    const TrackID a = place(json::array());
    const PortReference a1{a, ports[1]};
    const TrackID b = place(json::array({json::array({testing::end_json(a1), ports[0].value})}));
    const std::string joined_end = std::to_string(ports[0].value), far_end = std::to_string(ports[1].value);
    const json joined = page_links({{a1, PortReference{b, ports[0]}}});
    ASSERT_EQ(json::parse(program.invoke("get_all_connections").body), joined);

    struct Step {
        std::string name;
        json offsets;
        json joints;  // also after saving and opening again
        // An offset of 0 is not kept: the first step sends both ends and expects the far one
        // alone.
        json stored;  // the piece's "port_offsets"
    };
    // The steps build on one another, since each starts from the file the previous one saved.
    // Trimming the joined end comes last because no step lays that joint again.
    const std::vector<Step> steps = {
        {"the far end trimmed, the joined end sent as 0", {{far_end, 10.0}, {joined_end, 0.0}}, joined,
         {{far_end, 10.0}}},
        {"the far end trimmed anew", {{far_end, 12.5}}, joined, {{far_end, 12.5}}},
        {"the same trims again", {{joined_end, 0.0}, {far_end, 12.5}}, joined, {{far_end, 12.5}}},
        {"the joined end trimmed", {{far_end, 12.5}, {joined_end, 5.0}}, json::array(),
         {{joined_end, 5.0}, {far_end, 12.5}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_EQ(program.invoke("update_track_offsets", json{{"id", b.value}, {"offsets", step.offsets}}).status,
                  200);
        // Checked before and after the round trip through the file, to tell a joint lost by the
        // trim from one lost by saving or opening.
        EXPECT_EQ(json::parse(program.invoke("get_all_connections").body), step.joints);
        ASSERT_EQ(program.invoke("save_project", json{{"path", file.string()}}).status, 200);
        ASSERT_EQ(program.invoke("load_project", json{{"path", file.string()}}).status, 200);
        EXPECT_EQ(json::parse(program.invoke("get_all_connections").body), step.joints);
        EXPECT_EQ(json::parse(program.invoke("get_track", json{{"id", b.value}}).body)["port_offsets"], step.stored);
    }
}

// A file that keeps an offset of 0 at a joined end: trims of the far end, and
// clearing them all, leave that joint alone.
TEST(TrackEditsProgram, StoredZeroOffsetIsNoTrim) {
    testing::TempDir data;
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100);
    l.chain({a, b});
    l.trim(b, 0, 0.0);
    const fs::path file = data.path() / "zero.fvx";
    l.save(file);
    const json joined = page_links({{l.end(a, 1), l.end(b, 0)}});
    const std::string far_end = std::to_string(l.end(b, 1).port.value);
    HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());
    // The offsets sent replace the stored set, so the stored 0 disappears in both rounds. A
    // missing entry counts the same as 0, hence the near end is unchanged and stays joined. The
    // first round's 10.0 does not carry over because the file is opened again.
    for (const json& offsets : {json{{far_end, 10.0}}, json::object()}) {
        SCOPED_TRACE(offsets.dump());
        ASSERT_EQ(program.invoke("load_project", json{{"path", file.string()}}).status, 200);
        ASSERT_EQ(json::parse(program.invoke("get_all_connections").body), joined);
        ASSERT_EQ(program.invoke("update_track_offsets", json{{"id", b.value}, {"offsets", offsets}}).status, 200);
        EXPECT_EQ(json::parse(program.invoke("get_all_connections").body), joined);
        EXPECT_EQ(json::parse(program.invoke("get_track", json{{"id", b.value}}).body)["port_offsets"], offsets);
    }
}

}  // namespace
}  // namespace ferrovanta::track_edits_program_test
