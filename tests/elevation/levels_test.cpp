// Levels in-process: the level move step by step on small lines of flat and
// sloping track, the scenery that follows a level, the tracks a level holds,
// the pushed collection and the end of the id range.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "elevation/elevation.h"
#include "elevation/levels.h"
#include "support/report_recorder.h"
#include "support/small_layout.h"

namespace ferrovanta::levels_test {
namespace {

using testing::SmallLayout;

using Heights = std::vector<std::pair<double, double>>;  // (end 0, end 1) per track

// One case: a row of straight tracks with the heights of their ends before and after the move. The
// rows of before and after run in track order.
struct Line {
    std::vector<double> levels;  // altitudes, the moved level already at its new one
    Heights before;
    bool joined = true;  // each track's end 1 to the next one's end 0
    double old_altitude = 0;
    double new_altitude = 0;
    Heights after;
    std::vector<std::size_t> reported;  // indexes into the line
};

// A ramp that starts at the moved level is laid out again between its new foot and its unchanged
// top. With 100 moved to 120 and a top at 200, two equal tracks share the climb of 80, so their
// middle joint goes from 150 to 160. If both feet move to 120, the slope is zero and the joint
// between them also ends at 120.
TEST(MoveLevelTracks, FlatTrackFollowsAndRampsLeadingAwayAreRegraded) {
    // The map runs the cases in order of their names, not as written; each builds its own layout,
    // so the order has no effect.
    const std::map<std::string, Line> cases = {
        {"rise to an upper level: regraded to its unchanged top",
         {{120, 200},
          {{100, 100}, {100, 150}, {150, 200}, {200, 200}},
          true, 100, 120,
          {{120, 120}, {120, 160}, {160, 200}, {200, 200}},
          {0, 1, 2}}},
        {"a ramp passing through the old height keeps that joint; loose flat track moves",
         {{0, 130, 200},
          {{0, 100}, {100, 200}, {100, 100}},
          true, 100, 130,
          {{0, 100}, {100, 200}, {130, 130}},
          {2}}},
        {"no links at all: every end at the old height moves, sloped ones too",
         {{0, 130, 200},
          {{0, 100}, {100, 200}, {100, 100}},
          false, 100, 130,
          {{0, 130}, {130, 200}, {130, 130}},
          {0, 1, 2}}},
        {"a flat track with one end off the level moves that end only",
         {{150}, {{100.4, 100.8}}, true, 100, 150, {{150, 100.8}}, {0}}},
        {"a ramp flat after the move is left alone",
         {{200},
          {{100, 100}, {100, 200}, {200, 200}},
          true, 100, 200,
          {{200, 200}, {200, 200}, {200, 200}},
          {0, 1}}},
        {"up and down to the same level: one even slope, the peak is lost",
         {{120},
          {{100, 100}, {100, 150}, {150, 100}, {100, 100}},
          true, 100, 120,
          {{120, 120}, {120, 120}, {120, 120}, {120, 120}},
          {0, 1, 2, 3}}},
        {"nothing at the old height", {{300}, {{10, 10}}, true, 100, 300, {{10, 10}}, {}}},
    };
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        SmallLayout l;
        std::vector<TrackID> line;
        for (std::size_t i = 0; i < c.before.size(); ++i) {
            line.push_back(l.straight(100));
            // Each end gets its height before it is joined, so a case can hold a joint whose two
            // sides differ, such as 200 against 100 in the second one.
            set_port_altitude(l.infra(), line[i], l.end(line[i], 0).port, c.before[i].first);
            set_port_altitude(l.infra(), line[i], l.end(line[i], 1).port, c.before[i].second);
            if (c.joined && i > 0) l.join(l.end(line[i - 1], 1), l.end(line[i], 0));
        }
        // No level stands at the old altitude any more, which is why the move below is given both
        // heights.
        for (double h : c.levels) (void)l.infra().levels.add_entity(Level{0, "L", h});
        testing::ReportRecorder reports;

        move_level_tracks(l.infra(), *reports.listener(), c.old_altitude, c.new_altitude);

        Heights after;
        for (TrackID t : line)
            after.emplace_back(port_altitude(l.infra(), t, l.end(t, 0).port),
                               port_altitude(l.infra(), t, l.end(t, 1).port));
        // The doubles are compared exactly, so an end that stays must keep its very value, as
        // 100.8 does.
        EXPECT_EQ(after, c.after);
        std::vector<std::string> expected_paths;
        // Only tracks with a changed height are expected here; the flat track at 200 beyond a
        // regraded ramp is not.
        for (std::size_t i : c.reported)
            expected_paths.push_back("infra.tracks.entities." + std::to_string(line[i].value));
        EXPECT_EQ(reports.paths(), expected_paths);
    }
}

// House, tree and lake follow by their own altitude, while road, fence, forest and river follow
// point by point. Both count as on the level up to and including 0.5 away: 100.5 and 99.5 move,
// 100.51 and 100.6 stay.
TEST(MoveLevelScenery, ObjectsOffTheTerrainFollowByAltitudeOrByPointHeight) {
    Scenery scenery;
    auto add = [&](SceneryKind kind, double altitude, bool on_terrain = false) {
        SceneryObject o;
        o.kind = std::move(kind);
        o.altitude = altitude;
        o.on_terrain = on_terrain;
        return scenery.objects.add_entity(std::move(o)).value();
    };
    // All points share one x and y, so the comparisons below also fail if a move shifts a point
    // sideways.
    auto pts = [](std::vector<double> z) {
        std::vector<SceneryPoint> out;
        for (double h : z) out.push_back(SceneryPoint{1.0, 2.0, h});
        return out;
    };
    // The parameter must stay generic: only then does the compiler drop the branch naming a member
    // the kind lacks. Road, fence and river carry points, lake and forest an outline.
    auto with_points = [](auto kind, std::vector<SceneryPoint> points) {
        if constexpr (requires { kind.points; }) kind.points = std::move(points);
        else kind.outline = std::move(points);
        return SceneryKind{std::move(kind)};
    };
    const auto house = add(SceneryKind{SceneryHouse{}}, 100.0);
    const auto tree = add(SceneryKind{SceneryTree{}}, 100.5);
    const auto lake = add(with_points(SceneryLake{}, pts({100, 100, 100})), 99.7);
    const auto road = add(with_points(SceneryRoad{}, pts({100, 50, 99.6})), 100.0);
    const auto fence = add(with_points(SceneryFence{}, pts({20, 30})), 100.0);
    const auto on_terrain = add(SceneryKind{SceneryHouse{}}, 100.0, true);
    // Its own altitude of 0 is far from the level, yet the point at 99.5 still moves.
    const auto forest = add(with_points(SceneryForest{}, pts({100.6, 99.5, 10})), 0.0);
    const auto river = add(with_points(SceneryRiver{}, pts({100.51})), 100.0);
    testing::ReportRecorder reports;

    // The target 150.04 is stored as 150.0, and objects land on it rather than shifting by the
    // difference: the lake at 99.7 also ends at 150.0.
    move_level_scenery(scenery, *reports.listener(), 100.0, 150.04);

    auto at = [&](std::uint32_t id) { return *scenery.objects.get(id); };
    EXPECT_EQ(at(house).altitude, 150.0);
    EXPECT_EQ(at(tree).altitude, 150.0);
    EXPECT_EQ(at(lake).altitude, 150.0);
    EXPECT_EQ(std::get<SceneryLake>(at(lake).kind.value).outline, pts({100, 100, 100}));
    EXPECT_EQ(at(road).altitude, 100.0) << "a road follows by its points";
    EXPECT_EQ(std::get<SceneryRoad>(at(road).kind.value).points, pts({150, 50, 150}));
    EXPECT_EQ(std::get<SceneryFence>(at(fence).kind.value).points, pts({20, 30}));
    EXPECT_EQ(at(on_terrain).altitude, 100.0);
    EXPECT_EQ(std::get<SceneryForest>(at(forest).kind.value).outline, pts({100.6, 150, 10}));
    EXPECT_EQ(std::get<SceneryRiver>(at(river).kind.value).points, pts({100.51}));
    // Fence, river and the house on the terrain are missing here because nothing about them
    // changed.
    std::vector<std::string> expected;
    for (auto id : {house, tree, lake, road, forest})
        expected.push_back("scenery.objects.entities." + std::to_string(id));
    EXPECT_EQ(reports.paths(), expected);
}

TEST(TracksOnLevel, AnyEndWithinHalfAMillimetreAndUnsetEndsAtZero) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100), t = l.turnout();
    // None of the lists expected below holds this track, not even the one for the ground at 0.
    TrackInstance unknown;
    unknown.definition = 424242;
    (void)l.infra().tracks.add_entity(unknown);
    set_port_altitude(l.infra(), a, l.end(a, 0).port, 80.5);
    set_port_altitude(l.infra(), a, l.end(a, 1).port, 80.5);
    set_port_altitude(l.infra(), b, l.end(b, 0).port, 79.5);
    set_port_altitude(l.infra(), b, l.end(b, 1).port, 120);
    // Two ends at 120 and one at 0 put the turnout on two levels, yet it is listed once on each.
    for (std::size_t i = 0; i < 3; ++i) set_port_altitude(l.infra(), t, l.end(t, i).port, i == 2 ? 0.0 : 120.0);
    const auto ground = l.infra().levels.add_entity(Level{0, "ground", 0.0}).value();
    const auto deck = l.infra().levels.add_entity(Level{0, "deck", 80.0}).value();
    const auto upper = l.infra().levels.add_entity(Level{0, "upper", 120.0}).value();
    EXPECT_EQ(tracks_on_level(l.infra(), ground), (std::vector<TrackID>{t}));
    EXPECT_EQ(tracks_on_level(l.infra(), deck), (std::vector<TrackID>{a, b}));
    EXPECT_EQ(tracks_on_level(l.infra(), upper), (std::vector<TrackID>{b, t}));
    // An id without a level gives an empty list, not a failure.
    EXPECT_TRUE(tracks_on_level(l.infra(), 77).empty());
}

TEST(Levels, TheCollectionIsPushedWholeAndIdsEndWithTheRange) {
    SmallLayout l;
    Project& p = l.project();
    testing::ReportRecorder reports;
    p.listener = reports.listener();
    p.infra.levels.set_next_id(9);
    ASSERT_EQ(create_level(p, "nine", 1.23456).value(), 9u);
    ASSERT_EQ(create_level(p, "ten", -2.0).value(), 10u);
    // The second create pushes both levels, not just the new one, and 1.23456 arrives rounded to
    // three decimals.
    EXPECT_EQ(reports.last_value("infra.levels"),
              nlohmann::json::parse(R"({"next_id":11,"entities":{"9":{"id":9,"name":"nine","altitude":1.235},)"
                                    R"("10":{"id":10,"name":"ten","altitude":-2.0}}})"));

    // This is the largest 32-bit value less one. It is still given out, but the create after it is
    // refused, so the largest value itself never becomes a level's id.
    p.infra.levels.set_next_id(4294967294u);
    ASSERT_EQ(create_level(p, "last", 0).value(), 4294967294u);
    // Clearing the flag and the reports leaves only the effects of the refused create to be
    // checked.
    p.dirty = false;
    reports.clear();
    const std::size_t steps = p.undo_stack.size();
    auto refused = create_level(p, "past the end", 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no free id left in the collection");
    // The refused call still adds one step to the history, while the project stays unmarked and
    // the listener hears nothing.
    EXPECT_EQ(p.undo_stack.size(), steps + 1);
    EXPECT_EQ(p.undo_stack.back().label, "history.edit_levels");
    EXPECT_FALSE(p.dirty);
    EXPECT_TRUE(reports.paths().empty());
}

}  // namespace
}  // namespace ferrovanta::levels_test
