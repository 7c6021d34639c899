// The track-level searches behind the page's previews: the track path between
// two ends with or without turnouts, the simple path between two positions,
// and the compact replies both are written as.
#include <gtest/gtest.h>

#include <limits>

#include "network/tracks.h"
#include "support/small_layout.h"

namespace ferrovanta::path_search_test {
namespace {

using testing::SmallLayout;
using Pairs = std::vector<TrackPathPair>;
using Segments = std::vector<PathSegment>;

// a - turnout (Droit: b | Dévié: c), set straight.
struct Junction {
    // chain ties end 1 of each piece to end 0 of the next, so the turnout meets a with its end 0
    // and b with its end 1. End 2 stays free for c, which makes path 1 of the turnout the way from
    // a to c.
    Junction() {
        a = l.straight(100);
        t = l.turnout();
        b = l.straight(100);
        c = l.straight(50);
        l.chain({a, t, b});
        l.join(l.end(t, 2), l.end(c, 0));
    }
    SmallLayout l;
    TrackID a, t, b, c;
};

TEST(FindTrackPath, TheTurnoutRuleAndTheBlockSearch) {
    Junction j;
    auto& l = j.l;
    struct Case {
        const char* name;
        PortReference from;
        PortReference to;
        bool allow_turnouts;
        Result<Pairs> expected;
    };
    // Two ends of one piece and ends on different pieces fail with different messages: a refused
    // turnout names the validator when both ends lie on it, but gives the plain "No path found"
    // when the search has to leave or cross it. A target that is the far side of a joint counts as
    // reached on the near side, so from end 0 of a to end 0 of t the list holds a alone.
    const Case cases[] = {
        {"the two ends of one straight", l.end(j.a, 0), l.end(j.a, 1), false, Pairs{{j.a, l.path(j.a)}}},
        {"the same end twice", l.end(j.a, 1), l.end(j.a, 1), true, Err("No path found within single track")},
        {"one turnout, turnouts refused", l.end(j.t, 0), l.end(j.t, 2), false,
         Err("No path found (track disallowed by validator)")},
        {"one turnout, turnouts allowed", l.end(j.t, 2), l.end(j.t, 0), true, Pairs{{j.t, l.path(j.t, 1)}}},
        {"across a turnout, refused", l.end(j.a, 0), l.end(j.c, 1), false, Err("No path found")},
        {"across a turnout against its setting", l.end(j.a, 0), l.end(j.c, 1), true,
         Pairs{{j.a, l.path(j.a)}, {j.t, l.path(j.t, 1)}, {j.c, l.path(j.c)}}},
        {"to beyond the joint", l.end(j.a, 0), l.end(j.t, 0), false, Pairs{{j.a, l.path(j.a)}}},
        {"to beyond a joint to a turnout never checks it", l.end(j.b, 1), l.end(j.t, 1), false,
         Pairs{{j.b, l.path(j.b)}}},
        {"from on a refused turnout", l.end(j.t, 1), l.end(j.a, 0), false, Err("No path found")},
        {"unknown track", PortReference{TrackID(99), PortID(1)}, l.end(j.a, 0), false, Err("Track not found")},
    };
    for (const Case& k : cases) {
        const auto got = find_track_path(l.infra(), k.from, k.to, k.allow_turnouts);
        // ASSERT, not EXPECT: the branches below read either the value or the error from both
        // results, which only works once both are known to be of the same kind.
        ASSERT_EQ(got.has_value(), k.expected.has_value()) << k.name;
        if (got) EXPECT_EQ(*got, *k.expected) << k.name;
        else EXPECT_EQ(got.error(), k.expected.error()) << k.name;
    }
    // The check turns away turnouts only, and only while they are not allowed. An id with no track
    // behind it passes, so the "Track not found" of the table cannot come from here.
    EXPECT_TRUE(track_allowed_in_path_search(false, l.infra(), j.a));
    EXPECT_FALSE(track_allowed_in_path_search(false, l.infra(), j.t));
    EXPECT_TRUE(track_allowed_in_path_search(true, l.infra(), j.t));
    EXPECT_TRUE(track_allowed_in_path_search(false, l.infra(), TrackID(99)));
}

TEST(FindSimplePath, OnOnePieceAndAcrossPlainPieces) {
    Junction j;
    auto& l = j.l;
    const TrackID x = l.crossing();
    const TrackID d = l.straight(100), e = l.straight(100), f = l.straight(100), g = l.straight(100);
    // Ten millimetres off end 1 of d and five off end 0 of e leave d usable over 0..90 and e over
    // 5..100. A way from d at 50 to e at 50 therefore runs 50..90 and then 5..50, with no stretch
    // for the trimmed parts.
    l.trim(d, 1, 10.0);
    l.trim(e, 0, 5.0);
    l.chain({d, e});
    // The crossing is the sole link between e and f, so a search from one to the other has to go
    // through it or fail. f and g are joined directly, which leaves the wrong path on g as the one
    // reason for the last case to find nothing.
    l.join(l.end(e, 1), l.end(x, 0));
    l.join(l.end(x, 2), l.end(f, 0));
    l.chain({f, g});
    struct Case {
        const char* name;
        NetworkPosition from;
        NetworkPosition to;
        std::optional<Segments> expected;
    };
    // A segment's two abscissae are in travel order, so a backward run has the larger one first.
    // Where a position names a path its piece does not have, as with the path of c used on a or g,
    // the expected answer is an empty optional.
    const Case cases[] = {
        {"one piece", l.at(j.a, 10), l.at(j.a, 60), Segments{{j.a, l.path(j.a), 10, 60}}},
        {"one piece backward", l.at(j.a, 60), l.at(j.a, 10), Segments{{j.a, l.path(j.a), 60, 10}}},
        {"two paths of one piece", l.at(j.a, 10), NetworkPosition{j.a, l.path(j.c), 20}, std::nullopt},
        {"on a turnout", l.at(j.t, 10), l.at(j.a, 10), std::nullopt},
        {"to a turnout", l.at(j.a, 10), l.at(j.t, 10), std::nullopt},
        {"through a turnout", l.at(j.a, 10), l.at(j.b, 10), std::nullopt},
        {"through a crossing", l.at(e, 10), l.at(f, 10), std::nullopt},
        {"trimmed ends", l.at(d, 50), l.at(e, 50), Segments{{d, l.path(d), 50, 90}, {e, l.path(e), 5, 50}}},
        {"trimmed ends backward", l.at(e, 50), l.at(d, 50), Segments{{e, l.path(e), 50, 5}, {d, l.path(d), 90, 50}}},
        {"unknown track", NetworkPosition{TrackID(99), l.path(j.a), 0}, l.at(j.a, 10), std::nullopt},
        {"unknown start path", NetworkPosition{d, PathID(5), 0}, l.at(e, 10), std::nullopt},
        {"to on another path of its piece", l.at(f, 50), NetworkPosition{g, l.path(j.c), 10}, std::nullopt},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(find_simple_path_between(l.infra(), k.from, k.to), k.expected) << k.name;
    }
}

// A ring of four plain pieces of the given lengths.
struct Ring {
    Ring(double la, double lb, double lc, double ld) {
        a = l.straight(la);
        b = l.straight(lb);
        c = l.straight(lc);
        d = l.straight(ld);
        // Naming a again at the end closes the ring by joining end 1 of d to end 0 of a. Leaving a
        // through its end 0 thus enters d at its far end, and every piece on that way is run from
        // high to low.
        l.chain({a, b, c, d, a});
    }
    SmallLayout l;
    TrackID a, b, c, d;
};

TEST(FindSimplePath, RoundAnOvalTheShorterWayAndTheTieRule) {
    // Back through d is 50 + 50 + 50 = 150 mm, ahead through b 50 + 100 + 50 = 200 mm, so the
    // backward way wins.
    Ring shorter_back(100, 100, 100, 50);
    auto& s = shorter_back;
    EXPECT_EQ(find_simple_path_between(s.l.infra(), s.l.at(s.a, 50), s.l.at(s.c, 50)),
              (Segments{{s.a, s.l.path(s.a), 50, 0}, {s.d, s.l.path(s.d), 50, 0}, {s.c, s.l.path(s.c), 100, 50}}));
    // Here b is the short piece: ahead is 150 mm and back 200 mm. Together with the ring above,
    // this shows that length decides and not direction.
    Ring shorter_ahead(100, 50, 100, 100);
    auto& h = shorter_ahead;
    EXPECT_EQ(find_simple_path_between(h.l.infra(), h.l.at(h.a, 50), h.l.at(h.c, 50)),
              (Segments{{h.a, h.l.path(h.a), 50, 100}, {h.b, h.l.path(h.b), 0, 50}, {h.c, h.l.path(h.c), 0, 50}}));

    // Equal ways: the one leaving through the start path's from end...
    Ring even(100, 100, 100, 100);
    // Both ways measure 50 + 100 + 50 = 200 mm, so only the tie rule can choose.
    auto& e = even;
    EXPECT_EQ(find_simple_path_between(e.l.infra(), e.l.at(e.a, 50), e.l.at(e.c, 50)),
              (Segments{{e.a, e.l.path(e.a), 50, 0}, {e.d, e.l.path(e.d), 100, 0}, {e.c, e.l.path(e.c), 100, 50}}));
    // ...unless it starts or ends on a mere touch of a piece and the other does not.
    Ring touch(100, 50, 100, 150);
    // From a at 0, back is 0 + 150 + 50 and ahead 100 + 50 + 50, both 200 mm. The backward way
    // would open with an empty segment 0..0 on a, and that gives the tie to the way ahead.
    auto& t = touch;
    EXPECT_EQ(find_simple_path_between(t.l.infra(), t.l.at(t.a, 0), t.l.at(t.c, 50)),
              (Segments{{t.a, t.l.path(t.a), 0, 100}, {t.b, t.l.path(t.b), 0, 50}, {t.c, t.l.path(t.c), 0, 50}}));
    // Both ways touch at one end: the first stays.
    EXPECT_EQ(find_simple_path_between(e.l.infra(), e.l.at(e.a, 0), e.l.at(e.c, 0)),
              (Segments{{e.a, e.l.path(e.a), 0, 0}, {e.d, e.l.path(e.d), 100, 0}, {e.c, e.l.path(e.c), 100, 0}}));
}

// The list outranks length: with a, b and c allowed, the 200 mm way ahead is taken although the
// way through d is only 150 mm. It is a preference and not a barrier, since a list that fits
// neither way still yields a path.
TEST(FindSimplePath, AnAllowedListPicksTheFirstWayThatKeepsToIt) {
    Ring s(100, 100, 100, 50);
    const TrackID ahead[] = {s.a, s.b, s.c};
    EXPECT_EQ(find_simple_path_between(s.l.infra(), s.l.at(s.a, 50), s.l.at(s.c, 50), ahead),
              (Segments{{s.a, s.l.path(s.a), 50, 100}, {s.b, s.l.path(s.b), 0, 100}, {s.c, s.l.path(s.c), 0, 50}}));
    // No way keeps to the list: the usual choice.
    const TrackID neither[] = {s.a, s.c};
    EXPECT_EQ(find_simple_path_between(s.l.infra(), s.l.at(s.a, 50), s.l.at(s.c, 50), neither)->size(), 3u);
    // Both ways round have three segments, so the size alone cannot tell them apart. The middle
    // piece can: d means the search fell back to the shorter way.
    EXPECT_EQ((*find_simple_path_between(s.l.infra(), s.l.at(s.a, 50), s.l.at(s.c, 50), neither))[1].track_id,
              s.d);
}

TEST(PathJson, CompactArraysWithIntegerIdsAndFloatAbscissae) {
    EXPECT_EQ(write_track_path_json({}), "[]");
    EXPECT_EQ(write_path_segments_json({}), "[]");
    // An id this large, just under 2 to the power 53, must come out with all its digits, neither
    // rounded nor in exponent form.
    const Pairs pairs{{TrackID(3), PathID(9007199254740990ull)}, {TrackID(4), PathID(1)}};
    EXPECT_EQ(write_track_path_json(pairs), "[[3,9007199254740990],[4,1]]");
    // Whole abscissae keep their ".0" and a third is written with sixteen digits. JSON has no
    // notation for infinity or NaN, so both become null and the array keeps its four places.
    const Segments segments{{TrackID(3), PathID(7), 120.0, 0.5},
                            {TrackID(4), PathID(8), std::numeric_limits<double>::infinity(), 1.0 / 3.0},
                            {TrackID(5), PathID(9), std::numeric_limits<double>::quiet_NaN(), -2.0}};
    EXPECT_EQ(write_path_segments_json(segments),
              "[[3,7,120.0,0.5],[4,8,null,0.3333333333333333],[5,9,null,-2.0]]");
}

}  // namespace
}  // namespace ferrovanta::path_search_test
