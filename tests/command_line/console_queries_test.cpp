// The console's "get" queries and its six listings on the small layout of
// console_fixture.h, with their exact texts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "command_line/console_fixture.h"
#include "command_line/words.h"
#include "rolling/locomotive_view.h"
#include "supervisor/routes.h"

namespace ferrovanta::testing::console_queries_test {
namespace {

using Kind = ConsoleOutcome::Kind;

// The expected texts fall into two groups. A form with missing or surplus words, or an unknown
// subject, gets the general usage text, while a well-formed query about something absent gets an
// error naming what was asked for. "get loco 3 g1" stands between them: the locomotive is found
// but the function word is not one, so the reply is the narrower usage line for that query.
TEST_F(ConsoleTest, GetAnswersOneValueAndRefusesEveryOtherForm) {
    const std::string usage(kUsageGet);
    // Sensor addresses show three degrees of failure. A wrong scheme or field count, such as
    // 'RBUS:1:2' or 'rbus:1:2:3', earns the long text listing the four forms. A right shape with
    // an unusable number, such as input 300 or an empty node, earns only the short one. A valid
    // address with no sensor behind it, rs:1:5, says so. "rs:+1:4" finds the sensor at rs:1:4
    // because a leading plus is accepted in numbers.
    expect_console_cases(state, {
                            {"get mode", Kind::Answer, "simulation edit\n"},
                            {"get", Kind::Error, usage},
                            {"get mode now", Kind::Error, usage},
                            {"get loco 3", Kind::Error, usage},
                            {"get sensor", Kind::Error, usage},
                            {"get station", Kind::Error, usage},
                            {"get speed ICE", Kind::Error, usage},
                            {"get sensor zeno:3:12", Kind::Answer, "off\n"},
                            {"get sensor rbus:1:5", Kind::Answer, "on\n"},
                            {"get sensor s88:2:16", Kind::Answer, "off\n"},
                            {"get sensor rs:+1:4", Kind::Answer, "off\n"},
                            {"get sensor rs:1:5", Kind::Error, "no sensor at rs:1:5"},
                            {"get sensor RBUS:1:2", Kind::Error,
                             "invalid sensor address 'RBUS:1:2': expected zeno:<node>:<pin>, rbus:<module>:<input>, "
                             "s88:<module>:<port> or rs:<module>:<input>"},
                            {"get sensor rbus:1:2:3", Kind::Error,
                             "invalid sensor address 'rbus:1:2:3': expected zeno:<node>:<pin>, rbus:<module>:<input>, "
                             "s88:<module>:<port> or rs:<module>:<input>"},
                            {"get sensor rbus:1:300", Kind::Error, "invalid sensor address 'rbus:1:300'"},
                            {"get sensor zeno::1", Kind::Error, "invalid sensor address 'zeno::1'"},
                            {"get turnout 7", Kind::Answer, "straight\n"},
                            {"get turnout yard entry LEFT", Kind::Answer, "straight\n"},
                            {"get turnout 8", Kind::Error, "no turnout '8' (a DCC address or a label)"},
                            {"get loco 3 f29", Kind::Answer, "on\n"},
                            {"get loco br218 F1", Kind::Answer, "off\n"},
                            {"get loco ICE 0", Kind::Answer, "on\n"},
                            {"get loco 3 g1", Kind::Error, "usage: get loco <loco> f<n>"},
                            {"get loco 99 f1", Kind::Error, "no locomotive '99' (a name or a DCC address)"},
                        });
}

// A block name may hold several words, so a trailing "occupied" or "reserved" is read as the field
// only when a name stands before it. "get block occupied" therefore looks for a block called
// 'occupied', and in "Yard free" the unknown last word stays part of the name.
TEST_F(ConsoleTest, GetBlockTellsOccupancyAndReserver) {
    // Names match whatever their case, and the double space in "Yard  sidings" makes no
    // difference. Yard is also the start of Yard sidings, so the cases hold the lookup to the
    // whole name: the first is occupied and the second free. A reserver appears by name, as Cargo,
    // or as # and its number, as #99.
    expect_console_cases(state, {
                            {"get block yard", Kind::Answer, "occupied, reserved by Cargo\n"},
                            {"get block Yard occupied", Kind::Answer, "yes\n"},
                            {"get block Yard reserved", Kind::Answer, "Cargo\n"},
                            {"get block Yard sidings", Kind::Answer, "free\n"},
                            {"get block Yard sidings occupied", Kind::Answer, "no\n"},
                            {"get block Yard  sidings reserved", Kind::Answer, "none\n"},
                            {"get block main station", Kind::Answer, "free, reserved by #99\n"},
                            {"get block main station reserved", Kind::Answer, "#99\n"},
                            {"get block occupied", Kind::Error,
                             "no block 'occupied' (blocks: Main station, Yard, Yard sidings)"},
                            {"get block Yard free", Kind::Error,
                             "no block 'Yard free' (blocks: Main station, Yard, Yard sidings)"},
                        });
    // This runs after the table because it removes the blocks those cases need. With none left,
    // the error keeps its shape and simply ends in an empty list.
    with([](Project& p) { p.infra.blocks.clear(); });
    EXPECT_EQ(error("get block Yard"), "no block 'Yard' (blocks: )");
}

// One train can be reached by its own name, by a locomotive's name or by a DCC address: ICE and 3
// lead to the same train, and v100 leads to the one in Yard with a queued travel. The speed is
// rounded to whole millimetres, so the 87.60 of the locomotives listing reads 88 here.
TEST_F(ConsoleTest, GetTrainTellsBlockSpeedStatusAndTravel) {
    expect_console_cases(state, {
                            {"get train ICE", Kind::Answer, "block Main station, running, 88 mm/s, travel none\n"},
                            {"get train ice speed", Kind::Answer, "88\n"},
                            {"get train 3 block", Kind::Answer, "Main station\n"},
                            {"get train ICE status", Kind::Answer, "running\n"},
                            {"get train Cargo travel", Kind::Answer, "queued\n"},
                            {"get train v100", Kind::Answer, "block Yard, stopped, 0 mm/s, travel queued\n"},
                            {"get train ICE length", Kind::Error, "usage: get train <name> [block|speed|status|travel]"},
                            {"get train ICE speed now", Kind::Error,
                             "usage: get train <name> [block|speed|status|travel]"},
                            {"get train Spare", Kind::Error,
                             "no train 'Spare' (a train name, or a locomotive name or DCC address)"},
                        });
    // These changes cover the words that the fixture's own state does not produce: no block,
    // derailed, off network, and a paused or active travel.
    with([&](Project& p) {
        Train& train = *p.trains.get(ice);
        // The reason is left out of this query's reply, which says just "derailed"; the
        // locomotives listing is where a reason is printed.
        train.status = TrainStatus::derailed("too fast");
        // Rounding to no decimals gives zero but keeps the sign, hence the "-0 mm/s" expected
        // below.
        train.speed = -0.4;
        train.position.track_id = t;  // on no block
        Travel travel;
        travel.paused = true;
        // Travels are keyed by train id, and the paused flag alone separates "travel paused" here
        // from "travel active" for the default Travel given to Cargo.
        p.supervisor.active_travels[ice] = travel;
        p.trains.get(cargo)->status = TrainStatus::off_network();
        // Cargo's request is still in the queue, since nothing here removes it. The expected
        // "travel active" thus also fixes the precedence: a running travel is reported before a
        // queued one.
        p.supervisor.active_travels[cargo] = Travel{};
    });
    expect_console_cases(state, {
                            {"get train ICE", Kind::Answer, "block none, derailed, -0 mm/s, travel paused\n"},
                            {"get train Cargo", Kind::Answer, "block Yard, off network, 0 mm/s, travel active\n"},
                        });
}

// The same three queries are put in both modes. In simulation they answer "simulated" whatever the
// station holds; in normal mode they must give the station's own values.
TEST_F(ConsoleTest, GetAsksTheStationOnlyOutsideSimulation) {
    // The station is filled before the simulated cases, so "simulated" cannot be the result of
    // having no data to show.
    station->statuses = {{"z21", ConnectionStatus::Online}, {"lenz", ConnectionStatus::Connecting}};
    station->powers = {{"z21", TrackPowerState::ShortCircuit}};
    // A station listed without an address and one not listed at all, here other and z21, must both
    // read "unknown".
    station->addresses = {{"lenz", 30}, {"other", std::nullopt}};
    // The project's locomotives have addresses 3 and 12. With only 5 known to the station, both
    // are reported as "3,12", and 5 itself is not mentioned because no locomotive of the project
    // uses it.
    station->known = std::set<std::uint16_t>{5};
    const std::vector<ConsoleCase> simulated = {
        {"get station z21", Kind::Answer, "simulated\n"},
        {"get power z21", Kind::Answer, "simulated\n"},
        {"get interface-address lenz", Kind::Answer, "simulated\n"},
    };
    expect_console_cases(state, simulated);
    // From here the queries reach the station. Its ids are matched exactly, unlike block and train
    // names, so "Z21" is unknown although z21 is online.
    with([](Project& p) { p.mode = ExecutionMode::Normal; });
    expect_console_cases(state, {
                            {"get station z21", Kind::Answer, "online\n"},
                            {"get station lenz", Kind::Answer, "connecting\n"},
                            {"get station Z21", Kind::Answer, "unknown\n"},
                            {"get power z21", Kind::Answer, "short-circuit\n"},
                            {"get power lenz", Kind::Answer, "unknown\n"},
                            {"get interface-address lenz", Kind::Answer, "30\n"},
                            {"get interface-address other", Kind::Answer, "unknown\n"},
                            {"get interface-address z21", Kind::Answer, "unknown\n"},
                            {"get missing-locos", Kind::Answer, "3,12\n"},
                        });
    station->known = std::set<std::uint16_t>{3, 5, 12};
    EXPECT_EQ(answer("get missing-locos"), "none\n");
    // No set at all differs from an empty set: when the station cannot tell what it knows, the
    // answer is "none" and not a list of every locomotive.
    station->known = std::nullopt;
    EXPECT_EQ(answer("get missing-locos"), "none\n");
}

// Expected texts are built from the fixture's ids, so they do not depend on which numbers the
// layout happens to hand out.
TEST_F(ConsoleTest, ListingsOfBlocksSensorsQueueAndRoutes) {
    // The listing prints the reserver's id even where "get block" shows a name, so Cargo appears
    // here as a number.
    EXPECT_EQ(answer("blocks"), fmt::format("Blocks status:\n"
                                            "  Block {}: Empty - Reserved by Loco 99\n"
                                            "  Block {}: Occupied - Reserved by Loco {}\n"
                                            "  Block {}: Empty - Free\n",
                                            main_station.value, yard.value, cargo, sidings.value));
    // The doubled braces are literal ones in fmt. Arguments 0 to 3 are the sensors, 4 to 6 the
    // blocks, and 7 to 14 the track and path pairs; numbering lets each pair serve both the From
    // and the To line. The S88 sensor lies on the turnout, which belongs to no block, so its block
    // is N/A.
    EXPECT_EQ(answer("sensors"),
              fmt::format("Sensors status:\n"
                          "  Sensor {0}: inactive (Zeno {{ node: 3, pin: 12 }}) - Block: Block {4}\n"
                          "    From: T{7} P{8} @ 10.00mm\n"
                          "    To:   T{7} P{8} @ 60.00mm\n"
                          "  Sensor {1}: ACTIVE (RBus {{ address: 1, input: 5 }}) - Block: Block {5}\n"
                          "    From: T{9} P{10} @ 10.00mm\n"
                          "    To:   T{9} P{10} @ 60.12mm\n"
                          "  Sensor {2}: inactive (S88 {{ module: 2, port: 16 }}) - Block: N/A\n"
                          "    From: T{11} P{12} @ 0.00mm\n"
                          "    To:   T{11} P{12} @ 20.00mm\n"
                          "  Sensor {3}: inactive (Rs {{ module: 1, input: 4 }}) - Block: Block {6}\n"
                          "    From: T{13} P{14} @ 5.00mm\n"
                          "    To:   T{13} P{14} @ 95.00mm\n",
                          zeno.value, rbus.value, s88.value, rs.value, main_station.value, yard.value,
                          sidings.value, a.value, path_a.value, b.value, path_b.value, t.value, path_t.value,
                          c.value, path_c.value));
    EXPECT_EQ(answer("queue"), fmt::format("Queued travels:\n"
                                           "    1: Loco {} -> BlockID({}) (side None, exit Some(End))\n",
                                           cargo, main_station.value));
    // The second request reverses which optional is set: it has a target side but no exit, so the
    // listing must show Some(Start) and None in those places. Being pushed at the back, it gets
    // number 2.
    with([&](Project& p) {
        TravelRequest more;
        more.locomotive_id = ice;
        more.target_block_id = BlockID(7);
        more.target_side = BlockSide::Start;
        p.supervisor.request_queue.push_back(more);
    });
    EXPECT_NE(answer("queue").find(fmt::format("\n    2: Loco {} -> BlockID(7) (side Some(Start), exit None)\n", ice)),
              std::string::npos);

    const std::string routes = answer("routes");
    // The routes are copied out as values, so the table stays valid after the call returns and is
    // unaffected when the project's routes are cleared below.
    const std::vector<Route> table = with([](Project& p) {
        std::vector<Route> out;
        for (const Route* r : collect_route_refs(p.infra)) out.push_back(*r);
        // The listing is expected in ascending route id, whatever order the references were
        // collected in.
        std::sort(out.begin(), out.end(), [](const Route& x, const Route& y) { return x.id < y.id; });
        return out;
    });
    // Without this check an empty table would reduce the comparison to the header line and prove
    // nothing about the routes.
    ASSERT_FALSE(table.empty());
    std::string expected = "--- Defined Routes ---\n";
    for (const Route& r : table)
        expected += fmt::format("  Route {}: Block {} ({}) -> Block {} ({})\n", r.id, r.from.block_id.value,
                                r.from.side == BlockSide::Start ? "Start" : "End", r.to.block_id.value,
                                r.to.side == BlockSide::Start ? "Start" : "End");
    EXPECT_EQ(routes, expected);
    with([](Project& p) { p.infra.routes.clear(); });
    EXPECT_EQ(answer("routes"), "--- Defined Routes ---\n");
}

TEST_F(ConsoleTest, TracksListShowsEachPieceAndItsJoinedEnds) {
    // The ports of each piece, in their definition's order, and the names.
    const auto ports_of = [&](TrackID id) {
        return with([&](Project& p) { return p.infra.catalog->definition(p.infra.tracks.get(id)->definition)->ports; });
    };
    const auto name_of = [&](TrackID id) {
        return with([&](Project& p) { return p.infra.catalog->definition(p.infra.tracks.get(id)->definition)->name; });
    };
    // The ports must be read before c is given a definition the catalogue does not hold, because
    // the lookup goes through that definition. pc is still needed afterwards: c's own connections
    // vanish from the listing, but the turnout's line goes on naming the port it joins on c.
    const auto pa = ports_of(a), pt = ports_of(t), pb = ports_of(b), pc = ports_of(c);
    const std::string name_a = name_of(a), name_t = name_of(t);
    with([&](Project& p) {
        TrackInstance& piece = *p.infra.tracks.get(a);
        // 0.125 lies exactly halfway between two hundredths and goes to the even one, 0.12, while
        // a rotation of 89.996 becomes 90.00. Moving the piece does not drop its connection from
        // the listing.
        piece.position = Point{0.125, -3.0};
        piece.rotation = 89.996;
        p.infra.tracks.get(c)->definition = 12345;  // not in the catalogue
    });
    // a: A open, B joined to the turnout's Pointe; t: all three joined; b:
    // only A joined; c: its definition is unknown, so no connections show.
    EXPECT_EQ(answer("tracks"),
              fmt::format("Track Instances:\n"
                          "  Track {0}: {4} at (0.12, -3.00), rotation: 90.00\u00b0, active_path: {6}\n"
                          "    Connections: B({11}) -> T{1} Pointe({12})\n"
                          "  Track {1}: {5} at (100.00, 0.00), rotation: 0.00\u00b0, active_path: {7}\n"
                          "    Connections: Pointe({12}) -> T{0} B({11}), Droit({13}) -> T{2} A({15}), "
                          "D\u00e9vi\u00e9({14}) -> T{3} A({16})\n"
                          "  Track {2}: {4} at (200.00, 0.00), rotation: 0.00\u00b0, active_path: {8}\n"
                          "    Connections: A({15}) -> T{1} Droit({13})\n"
                          "  Track {3}: Unknown Definition at (300.00, 0.00), rotation: 0.00\u00b0, active_path: {9}\n",
                          a.value, t.value, b.value, c.value, name_a, name_t, path_a.value, path_t.value,
                          path_b.value, path_c.value, 0, pa[1].value, pt[0].value, pt[1].value, pt[2].value,
                          pb[0].value, pc[0].value));
}

TEST_F(ConsoleTest, LocomotivesListShowsThoseInATrain) {
    const auto views = with([&](Project& p) { return all_locomotive_views(p.locomotives, p.trains, p.infra); });
    // The expected text indexes the first two views, so a different count has to stop the test
    // here.
    ASSERT_EQ(views.size(), 2u);
    const std::string text = answer("locomotives");
    EXPECT_EQ(text, fmt::format("Locomotives status:\n"
                                "  Loco {}: BR218 (Addr: 3) - Speed: 87.60/120.00 mm/s, Status: Running, Pos: T{} P{} @ "
                                "{}mm, Fwd: true\n"
                                "  Loco {}: V100 (Addr: 12) - Speed: 0.00/0.00 mm/s, Status: Stopped, Pos: T{} P{} @ "
                                "{}mm, Fwd: true\n",
                                br218.value, views[0].position.track_id.value, views[0].position.path_id.value,
                                format_fixed(views[0].position.abscissa, 2), v100.value,
                                views[1].position.track_id.value, views[1].position.path_id.value,
                                format_fixed(views[1].position.abscissa, 2)));
    // The reason holds quotes and a real line break. The raw string below expects them as
    // backslash escapes, so the entry stays on one line and continues with its position.
    with([&](Project& p) { p.trains.get(ice)->status = TrainStatus::derailed("hit \"buffer\"\n"); });
    EXPECT_NE(answer("locomotives").find(R"(Status: Derailed("hit \"buffer\"\n"), Pos:)"), std::string::npos);
}

}  // namespace
}  // namespace ferrovanta::testing::console_queries_test
