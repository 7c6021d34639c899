// Walking along the network: spans over plain, trimmed and real-length pieces,
// turnouts entered from either side, preferred paths, loops and the walks that
// must end although they add no span; the path through a port; turn radii.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "catalog/track_catalog.h"
#include "network/tracks.h"
#include "support/small_layout.h"
#include "support/track_spans.h"

namespace ferrovanta::walk_test {
namespace {

using testing::expect_spans;
using testing::SmallLayout;

// a (100) - b (50, measured 62.5 mm) - c (100, trimmed 10 and 5), open at both ends.
class PlainLine : public ::testing::Test {
protected:
    // The real length is what a walk counts: b runs from 0 to 50 but measures 62.5 mm, so its
    // scale is 62.5 / 50 = 1.25 mm per unit. The trims leave c usable from 10 to 95. The expected
    // spans below rest on these two ranges and that one scale.
    void SetUp() override {
        a = l.straight(100);
        b = l.straight(50);
        c = l.straight(100);
        l.set_real_length(b, 62.5);
        l.trim(c, 0, 10.0);
        l.trim(c, 1, 5.0);
        l.chain({a, b, c});
    }
    // The scale defaults to 1.0, so expected spans on b must pass 1.25. A backward walk is written
    // with from greater than to.
    TrackSpan span(TrackID t, double from, double to, double scale = 1.0) {
        return TrackSpan{l.path(t), from, to, scale, t};
    }

    SmallLayout l;
    TrackID a, b, c;
};

// Distances are in real millimetres, spans in positions along the path. Starting at the end of a,
// 20 mm cover 20 / 1.25 = 16 units of b.
TEST_F(PlainLine, SpansFollowTheDistanceAskedFor) {
    struct Case {
        const char* name;
        NetworkPosition start;
        bool forward;
        double distance;
        std::vector<TrackSpan> expected;
    };
    // NaN compares false with every number, so a plain "distance <= 0" test would not stop it;
    // hence its own case.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Sums are written out per piece: 50 + 62.5 + 20 uses up the second half of a and the whole of
    // b, then enters c at its trimmed start and goes from 10 to 30. A start outside the usable
    // range is not moved into it: from 0 on c the span is 0 to 20, while from 98, already past the
    // end at 95, there is none.
    const Case cases[] = {
        {"zero distance", l.at(a, 10), true, 0.0, {}},
        {"negative distance", l.at(a, 10), true, -5.0, {}},
        {"NaN distance", l.at(a, 10), true, nan, {}},
        {"unknown start track", NetworkPosition{TrackID(99), l.path(a), 10}, true, 20.0, {}},
        {"unknown start path", NetworkPosition{a, PathID(99), 10}, true, 20.0, {}},
        {"inside the start piece", l.at(a, 10), true, 30.0, {span(a, 10, 40)}},
        {"ends exactly at the track end", l.at(a, 10), true, 90.0, {span(a, 10, 100)}},
        {"start at the exit end", l.at(a, 100), true, 20.0, {span(b, 0, 16, 1.25)}},
        {"real length covers less abscissa", l.at(a, 50), true, 50 + 62.5,
         {span(a, 50, 100), span(b, 0, 50, 1.25)}},
        {"onto the trimmed piece", l.at(a, 50), true, 50 + 62.5 + 20,
         {span(a, 50, 100), span(b, 0, 50, 1.25), span(c, 10, 30)}},
        {"open end", l.at(a, 50), true, 1000.0, {span(a, 50, 100), span(b, 0, 50, 1.25), span(c, 10, 95)}},
        {"backward", l.at(c, 60), false, 50 + 62.5 + 30,
         {span(c, 60, 10), span(b, 50, 0, 1.25), span(a, 100, 70)}},
        {"backward to the open end", l.at(a, 30), false, 100.0, {span(a, 30, 0)}},
        {"start outside the usable range", l.at(c, 0), true, 20.0, {span(c, 0, 20)}},
        {"start beyond the trimmed end", l.at(c, 98), true, 20.0, {}},
    };
    for (const Case& k : cases) {
        expect_spans(advance_along_tracks(l.infra(), k.start, k.forward, k.distance, {}), k.expected, k.name);
    }
}

// Joining end 1 to end 1 makes the walk meet d at its far end, so the position falls although the
// walk was asked to go forward. Of the 25 mm, 5 are used on c from 90 to 95 and the other 20 on d
// from 50 down to 30.
TEST_F(PlainLine, EnteringThroughTheToEndContinuesBackward) {
    const TrackID d = l.straight(50);
    l.join(l.end(c, 1), l.end(d, 1));
    expect_spans(advance_along_tracks(l.infra(), l.at(c, 90), true, 25.0, {}), {span(c, 90, 95), span(d, 50, 30)},
                 "reversed piece");
}

// s1 (100) - turnout (Pointe | Droit - s2 (100) | Dévié - s3 (50)).
struct TurnoutLayout {
    // End 0 of the turnout is the common one, end 1 the straight leg and end 2 the diverging leg.
    // Path 0 joins ends 0 and 1 over 100, path 1 joins ends 0 and 2 over 120; the different
    // lengths show in the spans which path was taken.
    explicit TurnoutLayout(const std::string& state = "Straight") {
        s1 = l.straight(100);
        t = l.turnout(state);
        s2 = l.straight(100);
        s3 = l.straight(50);
        l.join(l.end(s1, 1), l.end(t, 0));
        l.join(l.end(t, 1), l.end(s2, 0));
        l.join(l.end(t, 2), l.end(s3, 0));
    }
    // The path index matters for the turnout alone; the plain pieces keep the default 0.
    TrackSpan span(TrackID track, double from, double to, std::size_t path = 0) {
        return TrackSpan{l.path(track, path), from, to, 1.0, track};
    }
    SmallLayout l;
    TrackID s1, t, s2, s3;
};

// A preferred path comes before the setting, but it counts only if the catalogue knows it and it
// has the end the walk enters by. Otherwise the choice falls back to a path that serves that end,
// which is why a walk from s3 takes path 1 even when the turnout is set straight.
TEST(WalkTurnouts, TheSettingThePreferredPathAndTrailingThrough) {
    TurnoutLayout straight;
    TurnoutLayout thrown("Thrown");
    auto& s = straight;
    struct Case {
        const char* name;
        // The start and the expected spans hold ids from one layout, so a case must name the same
        // layout that made them.
        TurnoutLayout& layout;
        NetworkPosition start;
        bool forward;
        double distance;
        PreferredPaths preferred;
        std::vector<TrackSpan> expected;
    };
    // Each distance is the rest of the start piece, the turnout path and 10 more: 50 + 100 + 10 =
    // 160 over path 0, 50 + 120 + 10 = 180 over path 1, and 10 + 120 + 10 = 140 coming back from
    // s3.
    const Case cases[] = {
        {"common end, set straight", s, s.l.at(s.s1, 50), true, 160.0, {},
         {s.span(s.s1, 50, 100), s.span(s.t, 0, 100, 0), s.span(s.s2, 0, 10)}},
        {"common end, set thrown", thrown, thrown.l.at(thrown.s1, 50), true, 180.0, {},
         {thrown.span(thrown.s1, 50, 100), thrown.span(thrown.t, 0, 120, 1), thrown.span(thrown.s3, 0, 10)}},
        {"diverging leg against the setting trails through", s, s.l.at(s.s3, 10), false, 140.0, {},
         {s.span(s.s3, 10, 0), s.span(s.t, 120, 0, 1), s.span(s.s1, 100, 90)}},
        {"preferred path beats the setting", s, s.l.at(s.s1, 50), true, 180.0, {{s.t, s.l.path(s.t, 1)}},
         {s.span(s.s1, 50, 100), s.span(s.t, 0, 120, 1), s.span(s.s3, 0, 10)}},
        {"preferred path without the entry end is ignored", s, s.l.at(s.s3, 10), false, 140.0,
         {{s.t, s.l.path(s.t, 0)}}, {s.span(s.s3, 10, 0), s.span(s.t, 120, 0, 1), s.span(s.s1, 100, 90)}},
        {"preferred path unknown to the catalogue is ignored", s, s.l.at(s.s1, 50), true, 160.0,
         {{s.t, PathID(4242)}}, {s.span(s.s1, 50, 100), s.span(s.t, 0, 100, 0), s.span(s.s2, 0, 10)}},
    };
    for (const Case& k : cases) {
        expect_spans(advance_along_tracks(k.layout.l.infra(), k.start, k.forward, k.distance, k.preferred),
                     k.expected, k.name);
    }
}

// The span count ends this walk, not the distance: 50 + 999 * 100 = 99950 is far below 1e9.
TEST(WalkLoops, AClosedLoopShorterThanTheDistanceEndsAtAThousandSpans) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100), c = l.straight(100);
    // Naming a again at the end closes the ring by joining c back to a.
    l.chain({a, b, c, a});
    const auto spans = advance_along_tracks(l.infra(), l.at(a, 50), true, 1e9, {});
    ASSERT_EQ(spans.size(), 1000u);
    EXPECT_EQ(spans[0], (TrackSpan{l.path(a), 50, 100, 1.0, a}));
    const TrackID order[] = {a, b, c};
    // The first span is partial and checked above. From there on the index modulo 3 gives the
    // piece: 1 is b, 2 is c, 3 is a again.
    for (std::size_t i = 1; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].track_id, order[i % 3]);
        EXPECT_EQ(spans[i].from, 0.0);
        EXPECT_EQ(spans[i].to, 100.0);
    }
}

// Pieces that add no span must not keep a walk going for ever: the walk ends
// and keeps what it made before.
TEST(WalkLoops, ClosedChainsThatAddNoSpanEnd) {
    {
        SmallLayout l;
        const TrackID a = l.straight(100), b = l.straight(100), c = l.straight(100);
        // Trimming 60 from both ends of a 100 piece puts the usable start at 60 and the end at 40,
        // so a piece entered from a neighbour has nothing to cover. Only the start at 0, which is
        // not moved, yields a span, up to 40.
        for (TrackID t : {a, b, c}) {
            l.trim(t, 0, 60.0);
            l.trim(t, 1, 60.0);
        }
        l.chain({a, b, c, a});
        const auto spans = advance_along_tracks(l.infra(), l.at(a, 0), true, 500.0, {});
        expect_spans(spans, {TrackSpan{l.path(a), 0, 40, 1.0, a}}, "fully trimmed pieces");
    }
    {
        SmallLayout l;
        const TrackID a = l.flexible(0), b = l.flexible(0), c = l.flexible(0);
        l.chain({a, b, c, a});
        // Starting 20 before a path of no length gives the single span from -20 to 0. The
        // remaining 480 can never be used up, as going round adds nothing.
        const auto spans = advance_along_tracks(l.infra(), l.at(a, -20), true, 500.0, {});
        expect_spans(spans, {TrackSpan{l.path(a), -20, 0, 1.0, a}}, "zero-length flexible pieces");
    }
}

TEST(PathThroughPort, TurnoutsFollowTheirSettingOnlyWhereItServesTheEnd) {
    TurnoutLayout s;
    const Infrastructure& infra = s.l.infra();
    // A missing path is turned into PathID(0), so a failed lookup shows up as a mismatch instead
    // of a null dereference.
    auto through = [&](TrackID track, std::size_t end) {
        const DefinitionPath* p = path_through_port(infra, s.l.end(track, end).port, track);
        return p ? p->id : PathID(0);
    };
    EXPECT_EQ(through(s.t, 0), s.l.path(s.t, 0));
    EXPECT_EQ(through(s.t, 2), s.l.path(s.t, 1));
    // With path 1 active, the common end follows it, but end 1 is not on path 1 and still gets
    // path 0.
    s.l.set_active_path(s.t, 1);
    EXPECT_EQ(through(s.t, 0), s.l.path(s.t, 1));
    EXPECT_EQ(through(s.t, 1), s.l.path(s.t, 0));
    EXPECT_EQ(through(s.s1, 1), s.l.path(s.s1));
    EXPECT_EQ(path_through_port(infra, s.l.end(s.t, 0).port, s.s1), nullptr) << "not an end of that piece";
    EXPECT_EQ(path_through_port(infra, s.l.end(s.s1, 0).port, TrackID(99)), nullptr);
}

// The radius comes from where the two ports lie and how they face. Ports face outwards, so 180 at
// the origin and 0 at the other end mean no turn, and 30 at the other end means a turn of 30
// degrees.
TEST(PathTurnRadius, StraightArcAndSBend) {
    TrackCatalog catalog;
    auto port = [&](const char* name, double x, double y, double angle) {
        return add_port(catalog, Vendor::Generic, "shapes", name, x, y, angle);
    };
    const double r = 200.0;
    const double thirty = std::numbers::pi / 6.0;
    const PortID origin = port("O", 0, 0, 180);
    const PortID ahead = port("S", 150, 0, 0);
    const PortID arc_end = port("C", r * std::sin(thirty), r * (1 - std::cos(thirty)), 30);
    // Same heading but 10 to the side: two equal opposite arcs, each of radius (100² + 10²) / (4 *
    // 10) = 252.5.
    const PortID shifted = port("Z", 100, 10, 0);
    const PortID back_turn = port("U", 0, 40, 180);  // turns right round
    const PathID straight = add_path(catalog, Vendor::Generic, "shapes", 0, origin, ahead, 150, {});
    const PathID arc = add_path(catalog, Vendor::Generic, "shapes", 1, origin, arc_end, 0, {});
    const PathID s_bend = add_path(catalog, Vendor::Generic, "shapes", 2, origin, shifted, 0, {});
    const PathID u_turn = add_path(catalog, Vendor::Generic, "shapes", 3, origin, back_turn, 0, {});
    const PathID dangling = add_path(catalog, Vendor::Generic, "shapes", 4, origin, PortID(1), 0, {});
    Infrastructure infra;
    // The catalogue is copied here, so ports and paths must be added before this line to be found
    // through infra.
    infra.catalog = std::make_shared<TrackCatalog>(catalog);

    EXPECT_EQ(path_turn_radius(infra, straight), std::numeric_limits<double>::infinity());
    // The chord of an arc is 2r sin(angle / 2), so dividing it by 2 sin(15°) gives back 200. The
    // half turn follows the same rule: chord 40 over 2 sin(90°) is 20.
    const double chord = std::hypot(r * std::sin(thirty), r * (1 - std::cos(thirty)));
    EXPECT_NEAR(*path_turn_radius(infra, arc), chord / (2 * std::sin(thirty / 2)), 1e-9);
    EXPECT_NEAR(*path_turn_radius(infra, arc), r, 1e-9);
    EXPECT_NEAR(*path_turn_radius(infra, s_bend), (100.0 * 100.0 + 10.0 * 10.0) / 40.0, 1e-9);
    EXPECT_NEAR(*path_turn_radius(infra, u_turn), 20.0, 1e-9);
    EXPECT_EQ(path_turn_radius(infra, dangling), std::nullopt);
    EXPECT_EQ(path_turn_radius(infra, PathID(3)), std::nullopt);

    SmallLayout l;
    const TrackID curve = l.piece(Vendor::Fleischmann, "22221");
    EXPECT_NEAR(*path_turn_radius(l.infra(), l.path(curve)), 194.6, 1e-6);
}

}  // namespace
}  // namespace ferrovanta::walk_test
