// The usable range of a path on a placed piece and its real-length scale.
#include <gtest/gtest.h>

#include <limits>

#include "network/tracks.h"
#include "support/small_layout.h"

namespace ferrovanta::track_lengths_test {
namespace {

using testing::SmallLayout;

// The range starts at the trim of end 0 and stops at the length less the trim of end 1: 200 mm
// trimmed by 10 and 5 gives 10..195. Trims that overlap are passed on as they are, so 70 and 60
// off 100 mm give 70..40, and a caller must expect a start above the end.
TEST(TrackPathLength, TrimsComeOffTheCatalogueOrFlexibleLength) {
    SmallLayout l;
    const TrackID plain = l.straight(200);
    const TrackID trimmed = l.straight(200);
    l.trim(trimmed, 0, 10.0);
    l.trim(trimmed, 1, 5.0);
    const TrackID flex = l.flexible(350);
    const TrackID crossed = l.straight(100);
    l.trim(crossed, 0, 70.0);
    l.trim(crossed, 1, 60.0);
    const TrackID turnout = l.turnout();

    EXPECT_EQ(track_path_length(l.infra(), plain, l.path(plain)), (PathRange{0.0, 200.0}));
    EXPECT_EQ(track_path_length(l.infra(), trimmed, l.path(trimmed)), (PathRange{10.0, 195.0}));
    EXPECT_EQ(track_path_length(l.infra(), flex, l.path(flex)), (PathRange{0.0, 350.0}));
    EXPECT_EQ(track_path_length(l.infra(), crossed, l.path(crossed)), (PathRange{70.0, 40.0})) << "not clamped";
    EXPECT_EQ(track_path_length(l.infra(), turnout, l.path(turnout, 1)), (PathRange{0.0, 120.0}));
    // Any catalogue path will do, even one of another piece.
    EXPECT_EQ(track_path_length(l.infra(), plain, l.path(turnout, 1)), (PathRange{0.0, 120.0}));
    // An unknown track or path gives an empty optional, not an empty range.
    EXPECT_EQ(track_path_length(l.infra(), TrackID(999), l.path(plain)), std::nullopt);
    EXPECT_EQ(track_path_length(l.infra(), plain, PathID(12345)), std::nullopt);
}

// The scale divides the real length by what the trims leave: 88 / (100 - 12 - 8) = 1.1. Without a
// positive real length, or with a usable length of zero or less, it is 1.0, which avoids a
// division by zero and a negative scale.
TEST(TrackLengthScale, RealLengthOverTheUsableLength) {
    struct Case {
        const char* name;
        double length;
        double trim_a;
        double trim_b;
        std::optional<double> real_length;
        double expected;
    };
    const Case cases[] = {
        {"real length on a whole piece", 100, 0, 0, 110.0, 1.1},
        {"real length on a trimmed piece", 100, 12, 8, 88.0, 1.1},
        {"no real length", 100, 0, 0, std::nullopt, 1.0},
        {"zero real length", 100, 0, 0, 0.0, 1.0},
        {"negative real length", 100, 0, 0, -5.0, 1.0},
        {"trimmed to nothing", 100, 50, 50, 88.0, 1.0},
        {"trims that cross", 100, 70, 60, 88.0, 1.0},
    };
    for (const Case& c : cases) {
        SmallLayout l;
        const TrackID t = l.straight(c.length);
        if (c.trim_a) l.trim(t, 0, c.trim_a);
        if (c.trim_b) l.trim(t, 1, c.trim_b);
        // This tests whether a value is present, not whether it is zero, so the 0.0 case really
        // sets a real length of zero.
        if (c.real_length) l.set_real_length(t, *c.real_length);
        EXPECT_DOUBLE_EQ(track_length_scale(l.infra(), t, l.path(t)), c.expected) << c.name;
    }
    SmallLayout l;
    const TrackID t = l.straight(100);
    // With 110 set on a 100 mm piece, a result of 1.0 below can only come from the unknown id.
    l.set_real_length(t, 110.0);
    EXPECT_EQ(track_length_scale(l.infra(), TrackID(77), l.path(t)), 1.0);
    EXPECT_EQ(track_length_scale(l.infra(), t, PathID(5)), 1.0);
}

}  // namespace
}  // namespace ferrovanta::track_lengths_test
