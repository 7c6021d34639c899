// Which limit holds on a path, and how fast a travelling train may run: the
// sources and their ties, diverging paths, and the look-ahead's braking
// distance with exact numbers.
#include "supervisor/limits_ahead.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/shapes.h"
#include "network/blocks.h"
#include "rolling/train.h"
#include "supervisor/routes.h"
#include "support/small_layout.h"

namespace ferrovanta::limits_ahead_test {
namespace {

using testing::SmallLayout;

// One layout serves all cases. A case sets up to three stored limits (track, block, the turnout's
// diverging speed), while the project's diverging speed is handed to the call as an argument.
TEST(TrackSpeedLimit, SourcesAndTies) {
    SmallLayout l;
    const TrackID a = l.straight(100), t = l.turnout();
    l.chain({a, t});
    // X covers a alone. The turnout lies in no block, so a block limit can only matter in the
    // cases that ask about a.
    const BlockID x = l.block("X", l.end(a, 0), l.end(a, 1));
    const PathID straight = l.path(t, 0), diverging = l.path(t, 1);
    struct Case {
        std::string name;
        // The cases fill these by position, so their order is part of the table: track, block,
        // turnout, project.
        std::optional<double> track, block, turnout, project;
        TrackID on;
        PathID path;
        EffectiveLimit expected;
    };
    using Src = SpeedLimitSource;
    // The lowest limit wins and ties go to the more specific source: a block or project speed must
    // be strictly lower to take over. With 40 and 40 the track keeps it, with 40 and 30 the block
    // gets it, and of 20, 25 and 30 on the turnout the track's 20 holds.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {}, {}, a, l.path(a), {}},
        {"a track limit equal to the block's stays", 40, 40, {}, {}, a, l.path(a), {40, Src::Track, a.value}},
        {"a lower block limit", 40, 30, {}, {}, a, l.path(a), {30, Src::Block, x.value}},
        {"the project's diverging speed below the turnout's", {}, {}, 25, 20, t, diverging,
         {20, Src::Diverging, t.value}},
        {"equal diverging limits: the turnout's own", {}, {}, 25, 25, t, diverging,
         {25, Src::DivergingTrack, t.value}},
        {"a lower track limit on the turnout", 20, {}, 25, 30, t, diverging, {20, Src::Track, t.value}},
        {"the straight way is never diverging", {}, {}, 25, 20, t, straight, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpeedLimits& limits = l.infra().speed_limits;
        // Without this reset a limit of one case would leak into the next, such as the 40 on a.
        limits = {};
        if (c.track) limits.tracks[c.on] = *c.track;
        if (c.block) limits.blocks[x] = *c.block;
        if (c.turnout) limits.diverging[t] = *c.turnout;
        EXPECT_EQ(track_speed_limit(l.infra(), c.on, c.path, c.project), c.expected);
    }
}

TEST(TrackSpeedLimit, OfTwoCurvesOnlyOneHalfAPercentTighterDiverges) {
    // Half a percent of the outer 600 mm is 3 mm, which puts the threshold at 597 mm: 598 still
    // counts as the same curve, 596 as the tighter one.
    for (const auto& [inner, diverges] : std::vector<std::pair<double, bool>>{{598.0, false}, {596.0, true}}) {
        SCOPED_TRACE(inner);
        SmallLayout l;
        // A copy, so that the added turnout stays out of the layout's own catalogue.
        auto extended = std::make_shared<TrackCatalog>(l.catalog());
        const std::uint64_t id =
            add_peco_curved_turnout(*extended, "T-test", "T-test", inner, 15.0, 600.0, 15.0, Hand::Left, std::nullopt);
        const TrackDefinition definition = *extended->definition(id);
        // The extended catalogue has to be in place before the piece is laid, because only it
        // knows the new reference.
        l.infra().catalog = extended;
        const TrackID t = l.piece(Vendor::Peco, definition.reference);
        std::vector<double> radii;
        // Filled in the order of definition.paths, so one index serves both lists.
        for (PathID p : definition.paths) radii.push_back(*path_turn_radius(l.infra(), p));
        ASSERT_EQ(radii.size(), 2u);
        // The tight path is found by its measured radius, as the order of the paths is not
        // assumed. Taking 1 - tight for the other one relies on the count of two asserted above.
        const std::size_t tight = radii[0] < radii[1] ? 0 : 1;
        EXPECT_NEAR(radii[tight], inner, 1e-3);
        EXPECT_EQ(is_diverging_path(l.infra(), t, definition.paths[tight]), diverges);
        EXPECT_FALSE(is_diverging_path(l.infra(), t, definition.paths[1 - tight]));
    }
}

// a (1000 mm) - b - c in a row, then a turnout t behind a's start whose
// diverging way is limited. A train stands on a, heading for b.
struct Ahead {
    SmallLayout l;
    TrackID a, b, c, t, s1, s2;
    std::uint32_t id = 0;
    Supervisor s = create_supervisor();

    Ahead() {
        // The lengths matter for the distances: with a 1000 mm long, the way left to b is 1000
        // minus the train's abscissa.
        a = l.straight(1000), b = l.straight(200), c = l.straight(200), t = l.turnout();
        s1 = l.straight(100), s2 = l.straight(100);
        l.chain({a, b, c});
        // The turnout hangs on a's start, so it is met only when looking backwards; s1 and s2
        // continue its two ways.
        l.join(l.end(a, 0), l.end(t, 0));
        l.join(l.end(t, 1), l.end(s1, 0));
        l.join(l.end(t, 2), l.end(s2, 0));
        l.refresh();
        // From 930 there are 70 mm left to b, just inside the 74 mm that slowing from 100 to 60
        // takes.
        id = l.train(l.at(a, 930));
        Train& train = l.train_record(id);
        train.acceleration = 50.0;
        // Below 1 on purpose: a gentle factor must not shorten the distance. Taken as it is, 0.8
        // would give 64 × 0.8 + 10 = 61.2 mm and the limit 70 mm ahead would be missed.
        train.grade_factor = 0.8;
        s.auto_speeds[id] = 100.0;
    }
    Train& train() { return l.train_record(id); }
    // Fetches the train record at each call, so whatever a case changed beforehand counts.
    LookAheadLimit look(bool reverse = false, const PreferredPaths& preferred = {}) {
        return look_ahead_speed_limit(s, train(), reverse, preferred, l.infra());
    }
};

// The result when nothing holds the train: the cruise speed, with no source and no track.
LookAheadLimit free_at(double v) { return LookAheadLimit{v, std::nullopt, 0, 0.0, false}; }
// A limit that holds gives its own value as the speed to run, hence v twice. The flag tells a
// limit in front from one under the train.
LookAheadLimit held(double v, SpeedLimitSource source, TrackID track, bool ahead) {
    return LookAheadLimit{v, source, track.value, v, ahead};
}

TEST(LookAhead, BrakesOnlyForALimitWithinItsBrakingDistance) {
    using Src = SpeedLimitSource;
    struct Case {
        std::string name;
        std::function<void(Ahead&)> setup;
        // A function rather than a value, because the track ids exist only once the case has its
        // own layout.
        std::function<LookAheadLimit(Ahead&)> expected;
    };
    const std::vector<Case> cases = {
        // v = 100, a = 50, factor max(0.8, 1) = 1: the way ahead is 110 mm and
        // 60 needs (10000 - 3600) / 100 + 10 = 74 mm.
        {"a limit 70 mm ahead", [](Ahead& x) { x.l.infra().speed_limits.tracks[x.b] = 60; },
         [](Ahead& x) { return held(60, Src::Track, x.b, true); }},
        {"the same limit 80 mm ahead",
         [](Ahead& x) {
             x.l.infra().speed_limits.tracks[x.b] = 60;
             // Now 80 mm are left to b, more than the 74 mm needed, so braking can wait.
             x.train().position.abscissa = 920;
         },
         [](Ahead&) { return free_at(100); }},
        {"a steep grade stretches the distance",
         [](Ahead& x) {
             x.l.infra().speed_limits.tracks[x.b] = 60;
             x.train().position.abscissa = 920;
             x.train().grade_factor = 1.2;  // 64 × 1.2 + 10 = 86.8 mm
         },
         [](Ahead& x) { return held(60, Src::Track, x.b, true); }},
        {"a limit equal to the cruise speed",
         [](Ahead& x) {
             // Only a limit below the cruise speed is reported; one that equals it leaves the
             // train free.
             x.l.infra().speed_limits.tracks[x.a] = 100;
             x.l.infra().speed_limits.tracks[x.b] = 100;
         },
         [](Ahead&) { return free_at(100); }},
        {"no cruise speed: 50 mm/s",
         [](Ahead& x) {
             x.s.auto_speeds.clear();
             // Has to lie under the fallback of 50 to be reported at all.
             x.l.infra().speed_limits.tracks[x.a] = 45;
         },
         [](Ahead& x) { return held(45, Src::Track, x.a, false); }},
        {"equal limits: the one under the train",
         [](Ahead& x) {
             // At 70 mm b's limit is within reach too, so this is a real tie.
             x.l.infra().speed_limits.tracks[x.a] = 60;
             x.l.infra().speed_limits.tracks[x.b] = 60;
         },
         [](Ahead& x) { return held(60, Src::Track, x.a, false); }},
        {"a lower limit ahead wins over the one under",
         [](Ahead& x) {
             // The distance is reckoned from the cruise speed, not from the 80 in force. From 80
             // it would be (6400 - 3600) / 100 + 10 = 38 mm, and b at 70 mm would go unseen.
             x.l.infra().speed_limits.tracks[x.a] = 80;
             x.l.infra().speed_limits.tracks[x.b] = 60;
         },
         [](Ahead& x) { return held(60, Src::Track, x.b, true); }},
        {"without braking, only 10 mm are looked at",
         [](Ahead& x) {
             x.l.infra().speed_limits.tracks[x.b] = 60;
             // With no deceleration to divide by, just the fixed margin of 10 mm remains; b is 5
             // mm away.
             x.train().acceleration = 0;
             x.train().position.abscissa = 995;
         },
         [](Ahead& x) { return held(60, Src::Track, x.b, true); }},
        {"without braking, 15 mm ahead is too far",
         [](Ahead& x) {
             x.l.infra().speed_limits.tracks[x.b] = 60;
             x.train().acceleration = 0;
             x.train().position.abscissa = 985;
         },
         [](Ahead&) { return free_at(100); }},
        {"off the network: nothing under it, but the way ahead starts on its track",
         [](Ahead& x) {
             x.l.infra().speed_limits.tracks[x.a] = 40;
             x.l.infra().speed_limits.tracks[x.b] = 60;
             x.train().status.kind = TrainStatus::Kind::OffNetwork;
         },
         [](Ahead& x) { return held(40, Src::Track, x.a, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new layout for each case, since the setups change limits, train and supervisor.
        Ahead x;
        c.setup(x);
        EXPECT_EQ(x.look(), c.expected(x));
    }
}

TEST(LookAhead, BackwardsFromTheTailAlongThePreferredPaths) {
    Ahead x;
    x.l.infra().speed_limits.diverging[x.t] = 20;
    Train& train = x.train();
    train.position.abscissa = 500;
    // Head first: the tail end lies at 100, 100 mm from the turnout.
    train.footprint = {TrackSpan{x.l.path(x.a), 100.0, 500.0, 1.0, x.a}};
    // n = (10000 - 400) / 100 + 10 = 106 mm ≥ 100.
    EXPECT_EQ(x.look(true, {{x.t, x.l.path(x.t, 1)}}), held(20, SpeedLimitSource::DivergingTrack, x.t, true));
    // The turnout lies straight, and nothing holds the train forwards.
    EXPECT_EQ(x.look(true), free_at(100));
    // The head has 500 mm of a before it, more than the 110 mm looked at, and the turnout is
    // behind, so the preferred path changes nothing.
    EXPECT_EQ(x.look(false, {{x.t, x.l.path(x.t, 1)}}), free_at(100));
}

TEST(LookAhead, RemainingRoutePathsFromTheCurrentRoute) {
    SmallLayout l;
    const TrackID a = l.straight(100), t = l.turnout(), b = l.straight(100), c = l.straight(100);
    l.join(l.end(a, 1), l.end(t, 0));
    l.join(l.end(t, 1), l.end(b, 0));
    l.join(l.end(t, 2), l.end(c, 0));
    const BlockID x = l.block("X", l.end(a, 0), l.end(a, 1)), y = l.block("Y", l.end(b, 0), l.end(b, 1)),
                  z = l.block("Z", l.end(c, 0), l.end(c, 1));
    NullEventListener quiet;
    // The routes and their ids exist only after this, and the lookup below reads them.
    rebuild_routes(l.infra(), quiet);
    auto id = [&](BlockID from, BlockSide fs, BlockID to, BlockSide ts) {
        for (const auto& [rid, r] : l.infra().routes)
            if (r.from == BlockEnd{from, fs} && r.to == BlockEnd{to, ts}) return rid;
        // The suffix keeps both returns of the same type, which the deduced return type requires.
        return 999u;
    };
    // The list also holds 4242, an id no route has, which must be skipped without ending the walk.
    Travel travel;
    // Into Z over the diverging way, back to X, out to Y: the first route
    // naming the turnout decides, once the index has passed it the next one.
    travel.routes = {id(x, BlockSide::End, z, BlockSide::Start), 4242, id(z, BlockSide::Start, x, BlockSide::End),
                     id(x, BlockSide::End, y, BlockSide::Start)};
    EXPECT_EQ(remaining_route_paths(travel, l.infra()), (PreferredPaths{{t, l.path(t, 1)}}));
    // Leaves only the route out to Y, which takes the straight way.
    travel.current_route_index = 3;
    EXPECT_EQ(remaining_route_paths(travel, l.infra()), (PreferredPaths{{t, l.path(t, 0)}}));
    // One past the last of the four routes: nothing remains to prefer.
    travel.current_route_index = 4;
    EXPECT_TRUE(remaining_route_paths(travel, l.infra()).empty());
}

}  // namespace
}  // namespace ferrovanta::limits_ahead_test
