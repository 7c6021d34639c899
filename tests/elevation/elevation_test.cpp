// Heights of track ends in-process: rounding at the edges of the double range,
// the stored entries and what reads them, flatness, and the grading and tracing
// of ramps step by step, where the commands cannot reach every case.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "elevation/elevation.h"
#include "support/report_recorder.h"
#include "support/small_layout.h"

namespace ferrovanta::elevation_test {
namespace {

using testing::SmallLayout;

// The largest finite double, about 1.8e308: multiplying it by 10 or by 1000 to count steps gives
// infinity.
constexpr double kMax = std::numeric_limits<double>::max();

// Reads the entry the track itself stores at its end number `end`, 0 when there is none. The
// height a joint shows comes from altitude_at_port instead, which looks at the neighbour.
double alt(SmallLayout& l, TrackID t, std::size_t end) { return port_altitude(l.infra(), t, l.end(t, end).port); }
void set_alt(SmallLayout& l, TrackID t, std::size_t end, double v) {
    set_port_altitude(l.infra(), t, l.end(t, end).port, v);
}
// The stored entries of a track by port index; absent ends left out.
std::map<std::size_t, double> stored(SmallLayout& l, TrackID t) {
    // Keyed by position in ports_of_track, so that expectations need no port ids. Unlike alt(),
    // the map tells an absent entry from a stored 0, which is what the tests of removal depend on.
    std::map<std::size_t, double> out;
    const auto ports = ports_of_track(l.infra(), t);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const auto& map = l.infra().tracks.get(t)->port_altitudes;
        if (auto it = map.find(ports[i]); it != map.end()) out[i] = it->second;
    }
    return out;
}

TEST(Rounding, StepsAreThousandthsOrTenthsAndNeverLeaveTheFiniteRange) {
    struct Case {
        double in;
        double altitude;
        double scenery;
    };
    // 12.3456 is 12345.6 thousandths, rounded to 12346, and 123.456 tenths, rounded to 123: hence
    // 12.346 and 12.3. Exact halves go away from zero, so -0.0005 becomes -0.001. 1e307 overflows
    // in thousandths (1e310) but still fits in tenths (1e308).
    const Case cases[] = {
        {12.3456, 12.346, 12.3},
        {-0.0005, -0.001, -0.0},
        {0.0005, 0.001, 0.0},
        {0.0004, 0.0, 0.0},
        {0.05, 0.05, 0.1},
        {-0.05, -0.05, -0.1},
        {1e300, 1e300, 1e300},
        // Scaling these overflows: they are whole numbers of steps already.
        {kMax, kMax, kMax},
        {-kMax, -kMax, -kMax},
        {1e307, 1e307, 1e307},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The comparison is exact, with no tolerance, but -0.0 and 0.0 count as equal: the sign of
        // a zero in the table is not tested.
        EXPECT_EQ(round_altitude(c.in), c.altitude);
        EXPECT_EQ(round_scenery_height(c.in), c.scenery);
    }
}

TEST(PortAltitudes, StoredRoundedZeroRemovesAndNonFiniteKeepsTheEntry) {
    SmallLayout l;
    const TrackID t = l.straight(100);
    const PortID a = l.end(t, 0).port;
    struct Step {
        const char* name;
        double value;
        std::map<std::size_t, double> after;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The steps act on one port in this order, and each `after` is the state the next one starts
    // from. 40.0 is set before NaN and infinity so that there is an entry for them to keep; the
    // last NaN follows a removal to show that it adds nothing.
    const Step steps[] = {
        {"rounded", 12.3456, {{0, 12.346}}},
        {"half away from zero", -0.0005, {{0, -0.001}}},
        {"below half a step removes", 0.0004, {}},
        {"set again", 40.0, {{0, 40.0}}},
        {"NaN keeps the entry", std::nan(""), {{0, 40.0}}},
        {"infinity keeps the entry", inf, {{0, 40.0}}},
        {"the largest double is kept whole", kMax, {{0, kMax}}},
        {"zero removes", 0.0, {}},
        {"NaN on an absent entry adds none", std::nan(""), {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        set_port_altitude(l.infra(), t, a, s.value);
        EXPECT_EQ(stored(l, t), s.after);
    }
    set_port_altitude(l.infra(), TrackID(99), a, 5.0);  // unknown track: ignored
    // A track or a port that does not exist reads as 0, the same as an end without an entry, so a
    // caller cannot tell these apart by the height.
    EXPECT_EQ(port_altitude(l.infra(), TrackID(99), a), 0.0);
    EXPECT_EQ(port_altitude(l.infra(), t, PortID(12345)), 0.0);
}

TEST(PortAltitudes, TheJointIsReadFromTheNeighbourAndNothingPropagates) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100), c = l.straight(100);
    // Joins end 1 of a to end 0 of b; c stays unjoined, so both of its ends are open.
    l.chain({a, b});
    set_alt(l, a, 1, 25.0);
    set_alt(l, c, 1, 7.0);
    // Setting one end never touches the end joined to it.
    EXPECT_EQ(alt(l, b, 0), 0.0);
    struct Case {
        const char* name;
        TrackID track;
        std::size_t end;
        double expected;
    };
    // A joined end reads the entry across the joint and does not fall back on its own: a stores 25
    // at end 1, yet reads 0 there because b stores nothing at end 0. From b's side the same joint
    // reads 25.
    const Case cases[] = {
        {"linked end reads the neighbour's", b, 0, 25.0},
        {"linked end whose neighbour stores nothing", a, 1, 0.0},
        {"open end reads its own", c, 1, 7.0},
        {"open end storing nothing", a, 0, 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(altitude_at_port(l.infra(), k.track, l.end(k.track, k.end).port), k.expected);
    }
}

TEST(PortAltitudes, ConnectedPortsCountOnlyOtherTracksOfTheSet) {
    SmallLayout l;
    const TrackID a = l.straight(100), t = l.turnout(), b = l.straight(100), c = l.straight(100);
    const TrackID loop = l.straight(100);
    l.chain({a, t, b});
    l.join(l.end(t, 2), l.end(c, 0));
    // The neighbour at either end is the piece itself. It is in the set of the last case and still
    // does not count, because a joint back to the same track is no connection to another one.
    l.join(l.end(loop, 0), l.end(loop, 1));  // a piece joined to itself
    const PortID toe = l.end(t, 0).port, straight = l.end(t, 1).port, diverging = l.end(t, 2).port;
    struct Case {
        const char* name;
        std::unordered_set<TrackID> set;
        TrackID track;
        std::vector<PortID> expected;
    };
    // Vectors compare in order, so the turnout's ends must come out as toe, straight, diverging,
    // whatever order the set is walked in.
    const Case cases[] = {
        {"empty set", {}, t, {}},
        {"all neighbours, catalogue order", {a, t, b, c}, t, {toe, straight, diverging}},
        {"neighbours outside the set do not count", {t, c}, t, {diverging}},
        {"the track need not be in the set", {a}, t, {toe}},
        {"a joint back to the same track", {loop}, loop, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(connected_ports_in_set(l.infra(), k.set, k.track), k.expected);
    }
}

TEST(PortAltitudes, FlatnessComparesConsecutiveEnds) {
    SmallLayout l;
    const TrackID s = l.straight(100), t = l.turnout();
    TrackInstance unknown;
    // No catalogue piece has this definition. The entity is added directly, which gives a track
    // that exists but has no ends to compare.
    unknown.definition = 424242;
    const TrackID odd = l.infra().tracks.add_entity(unknown).value();
    struct Case {
        const char* name;
        TrackID track;
        std::vector<double> ends;
        bool flat;
    };
    // The tolerance is 0.5 inclusive: 100 and 100.5 are flat, 100 and 100.501 are not. Since
    // neighbours in the list are compared, 10, 10.5, 11 is flat although its first and last ends
    // are 1 apart.
    const Case cases[] = {
        {"nothing stored", s, {0, 0}, true},
        {"half a millimetre apart", s, {100.0, 100.5}, true},
        {"just over", s, {100.0, 100.501}, false},
        {"turnout with a raised third end", t, {10, 10, 11}, false},
        {"turnout within the tolerance each step", t, {10, 10.5, 11}, true},
        {"unknown piece has no ends", odd, {}, true},
        {"unknown track", TrackID(99), {}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Cases share tracks, so each one must give a height for all ends of its track, or those
        // of the case before would remain. The two cases without ends skip the loop and never ask
        // the layout for an end that does not exist.
        for (std::size_t i = 0; i < k.ends.size(); ++i) set_alt(l, k.track, i, k.ends[i]);
        EXPECT_EQ(track_is_flat(l.infra(), k.track), k.flat);
    }
}

TEST(PortAltitudes, AllPortsOfSeveralTracksAreSetOrNoneAndReportedOnce) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100), t = l.turnout();
    testing::ReportRecorder reports;
    set_alt(l, a, 0, 3.0);

    // A valid track comes first, so an update that wrote before checking the whole list would
    // change it. The error names the first unknown track in list order, 99, not the lowest id.
    const std::vector<TrackID> refused = {a, TrackID(99), TrackID(98)};
    auto r = set_all_port_altitudes(l.infra(), *reports.listener(), refused, 50.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Track not found: TrackID(99)");
    EXPECT_EQ(stored(l, a), (std::map<std::size_t, double>{{0, 3.0}}));
    EXPECT_TRUE(reports.paths().empty());

    // t is listed twice and out of id order, but each track is reported once, with a first.
    // 50.00049 is 50000.49 thousandths, so 50.0 is stored.
    const std::vector<TrackID> ids = {t, a, t};
    ASSERT_TRUE(set_all_port_altitudes(l.infra(), *reports.listener(), ids, 50.00049));
    EXPECT_EQ(stored(l, t), (std::map<std::size_t, double>{{0, 50.0}, {1, 50.0}, {2, 50.0}}));
    EXPECT_EQ(stored(l, a), (std::map<std::size_t, double>{{0, 50.0}, {1, 50.0}}));
    EXPECT_TRUE(stored(l, b).empty());
    EXPECT_EQ(reports.paths(), (std::vector<std::string>{"infra.tracks.entities." + std::to_string(a.value),
                                                         "infra.tracks.entities." + std::to_string(t.value)}));

    reports.clear();
    // A height that rounds to 0 clears the entries and still counts as a change to report. The
    // empty list after it succeeds without a report, so the one path counted at the end belongs to
    // this call.
    ASSERT_TRUE(set_all_port_altitudes(l.infra(), *reports.listener(), std::vector<TrackID>{a}, 0.0004));
    EXPECT_TRUE(stored(l, a).empty());
    ASSERT_TRUE(set_all_port_altitudes(l.infra(), *reports.listener(), std::vector<TrackID>{}, 10.0));
    EXPECT_EQ(reports.paths().size(), 1u);
}

TEST(TrackReports, OnlyExistingTracksAscendingAndNoCallForNone) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100);
    testing::ReportRecorder reports;
    notify_tracks_changed(l.infra(), *reports.listener(), {TrackID(77)});
    EXPECT_TRUE(reports.paths().empty());
    notify_tracks_changed(l.infra(), *reports.listener(), {b, TrackID(77), a});
    // Duplicates are not merged across calls: this second report of b comes after the one from the
    // call above, which dropped the unknown track 77 and sorted the other two.
    notify_track_changed(l.infra(), *reports.listener(), b);
    const std::string pa = "infra.tracks.entities." + std::to_string(a.value);
    const std::string pb = "infra.tracks.entities." + std::to_string(b.value);
    EXPECT_EQ(reports.paths(), (std::vector<std::string>{pa, pb, pb}));
}

// ---------------------------------------------------------------- grading

RampSegment segment(SmallLayout& l, TrackID t, std::size_t entry, std::size_t exit, std::size_t path = 0) {
    // `path` is an index into the track's paths and is not worked out from the two ends, so
    // callers must pass one that joins them. The length is taken at the time of the call: a real
    // length set later does not reach a segment already built.
    return RampSegment{l.path(t, path), l.end(t, entry).port, l.end(t, exit).port,
                       ramp_segment_length(l.infra(), t, l.path(t, path)), t};
}

TEST(GradeRamp, FourQuartersOfAMetreClimbEvenly) {
    SmallLayout l;
    const TrackID a = l.straight(250), b = l.straight(250), c = l.straight(250), d = l.straight(250);
    l.chain({a, b, c, d});
    const TrackID outside = l.straight(100);
    set_alt(l, outside, 0, 9.0);
    set_alt(l, a, 0, 4.0);  // overwritten: the chain's own ends are written too
    const std::vector<RampSegment> chain = {segment(l, a, 0, 1), segment(l, b, 0, 1), segment(l, c, 0, 1),
                                            segment(l, d, 0, 1)};
    // 30 over 1000 mm is 0.03 per mm, so each 250 mm adds 7.5. Both sides of a joint get the same
    // height, because a reader of either end looks at the entry on the other side.
    grade_ramp_altitudes(l.infra(), chain, 0.0, 30.0);
    EXPECT_TRUE(stored(l, a).count(0) == 0) << "an entry of 0 is removed";
    EXPECT_EQ(alt(l, a, 1), 7.5);
    EXPECT_EQ(alt(l, b, 0), 7.5);
    EXPECT_EQ(alt(l, b, 1), 15.0);
    EXPECT_EQ(alt(l, c, 1), 22.5);
    EXPECT_EQ(alt(l, d, 0), 22.5);
    EXPECT_EQ(alt(l, d, 1), 30.0);
    EXPECT_EQ(alt(l, outside, 0), 9.0);

    // Backwards along the same tracks, with a real length on one of them.
    l.set_real_length(b, 500.0);
    // The segments are built again after the real length is set, and b now counts as 500 mm. Entry
    // and exit are swapped as well: the direction of travel lies in the ports and the list order,
    // not in the path.
    const std::vector<RampSegment> back = {segment(l, d, 1, 0), segment(l, c, 1, 0), segment(l, b, 1, 0),
                                           segment(l, a, 1, 0)};
    grade_ramp_altitudes(l.infra(), back, 25.0, 0.0);  // 1250 mm: 0.02 mm per mm
    // 250 mm at 0.02 takes off 5 and the 500 mm of b take off 10: 25, 20, 15, 5 and finally 0,
    // which leaves no entry at the far end of a.
    EXPECT_EQ(alt(l, d, 1), 25.0);
    EXPECT_EQ(alt(l, d, 0), 20.0);
    EXPECT_EQ(alt(l, c, 0), 15.0);
    EXPECT_EQ(alt(l, b, 0), 5.0);
    EXPECT_EQ(stored(l, a).count(0), 0u);
}

TEST(GradeRamp, ThirdEndsFollowTheirOwnPathOrTakeTheMean) {
    SmallLayout l;
    const TrackID s1 = l.straight(100), t = l.turnout(), s2 = l.straight(100);
    const TrackID x = l.crossing();
    const double diverging = l.catalog().path(l.path(t, 1))->length;
    const double straight = l.catalog().path(l.path(t, 0))->length;
    // The third end adds nothing to this length: the grade is spread over the route the ramp
    // takes, here the turnout's straight path and a 100 mm track on each side.
    const double over = 100.0 + straight + 100.0;  // grade = 60 / over

    struct Case {
        const char* name;
        RampSegment middle;
        std::map<std::size_t, double> expected;  // the middle track's ends
    };
    const double g = 60.0 / over;
    // The third end is measured from the toe, where its path begins. If both paths were 200 mm,
    // the grade would be 60 / 400 = 0.15. Entered at the toe, the ends get 15, 45 and 45; left at
    // the toe, entry is 15, toe 45 and the third end falls back to 45 - 30 = 15.
    const Case cases[] = {
        {"turnout entered at the toe",
         segment(l, t, 0, 1),
         {{0, round_altitude(100 * g)},
          {1, round_altitude(100 * g + straight * g)},
          {2, round_altitude(100 * g + diverging * g)}}},
        {"turnout left at the toe",
         segment(l, t, 1, 0),
         {{1, round_altitude(100 * g)},
          {0, round_altitude(100 * g + straight * g)},
          {2, round_altitude(100 * g + straight * g - diverging * g)}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // These tracks are never joined in the layout: grading follows the order of the list and
        // the ports in its segments, not the links.
        const std::vector<RampSegment> chain = {segment(l, s1, 0, 1), k.middle, segment(l, s2, 0, 1)};
        grade_ramp_altitudes(l.infra(), chain, 0.0, 60.0);
        // Expected heights pass through round_altitude just as stored ones do, which lets the maps
        // be compared exactly. The second case overwrites all three ends left by the first.
        EXPECT_EQ(stored(l, t), k.expected);
        EXPECT_EQ(alt(l, s2, 1), 60.0);
    }

    // A crossing's other route has no path from either end of the chain's.
    const double length = l.catalog().path(l.path(x, 0))->length;
    // Ends 0 and 2 are one route of the crossing and take 10 and 20. Ends 1 and 3 belong to the
    // other, so both get the mean, 15, whatever the length.
    const std::vector<RampSegment> across = {segment(l, x, 0, 2)};
    grade_ramp_altitudes(l.infra(), across, 10.0, 20.0);
    EXPECT_EQ(stored(l, x), (std::map<std::size_t, double>{{0, 10.0}, {1, 15.0}, {2, 20.0}, {3, 15.0}}))
        << "length " << length;
}

TEST(GradeRamp, ANoLengthChainIsLevelAtTheStart) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100);
    RampSegment sa = segment(l, a, 0, 1), sb = segment(l, b, 0, 1);
    // Set by hand after segment() has filled in the real 100 mm. A total this small counts as no
    // length, so there is no division by it: all ends take the start height, and the end height of
    // 100 is ignored.
    sa.length = sb.length = 1e-16;  // 2e-16 in all: not above 2^-52
    const std::vector<RampSegment> chain = {sa, sb};
    grade_ramp_altitudes(l.infra(), chain, 5.0, 100.0);
    EXPECT_EQ(stored(l, a), (std::map<std::size_t, double>{{0, 5.0}, {1, 5.0}}));
    EXPECT_EQ(stored(l, b), (std::map<std::size_t, double>{{0, 5.0}, {1, 5.0}}));
    grade_ramp_altitudes(l.infra(), chain, 0.0, 100.0);
    EXPECT_TRUE(stored(l, a).empty());
    EXPECT_TRUE(stored(l, b).empty());
    grade_ramp_altitudes(l.infra(), std::vector<RampSegment>{}, 1.0, 2.0);  // nothing to do
}

TEST(GradeRamp, HeightsNearTheLargestDoubleNeverBecomeNonFinite) {
    SmallLayout l;
    const TrackID a = l.straight(250), x = l.crossing();
    // Known heights go in first, so that an entry that was kept can be told from one that was
    // written or removed.
    for (std::size_t i = 0; i < 4; ++i) set_alt(l, x, i, 3.0);
    set_alt(l, a, 0, 1.0);
    set_alt(l, a, 1, 2.0);
    const std::vector<RampSegment> chain = {segment(l, a, 0, 1), segment(l, x, 0, 2)};

    // The grade itself overflows: every value is NaN and every entry stays.
    grade_ramp_altitudes(l.infra(), chain, -1.7e308, 1.7e308);
    EXPECT_EQ(stored(l, a), (std::map<std::size_t, double>{{0, 1.0}, {1, 2.0}}));
    EXPECT_EQ(stored(l, x), (std::map<std::size_t, double>{{0, 3.0}, {1, 3.0}, {2, 3.0}, {3, 3.0}}));

    // Level at 1.7e308: stored as given, but the mean of the crossing's
    // entry and exit overflows, so its other route keeps what it had.
    grade_ramp_altitudes(l.infra(), chain, 1.7e308, 1.7e308);
    EXPECT_EQ(stored(l, a), (std::map<std::size_t, double>{{0, 1.7e308}, {1, 1.7e308}}));
    EXPECT_EQ(stored(l, x), (std::map<std::size_t, double>{{0, 1.7e308}, {1, 3.0}, {2, 1.7e308}, {3, 3.0}}));
    for (const auto& [id, track] : l.infra().tracks)
        for (const auto& [port, v] : track.port_altitudes) EXPECT_TRUE(std::isfinite(v));
}

// ---------------------------------------------------------------- tracing

TEST(TraceRamp, FollowsSlopingTracksUntilALevelAFlatTrackOrAnOpenEnd) {
    SmallLayout l;
    // f0 (flat at 0) - r1 - r2 - r3 - f4 (flat at 60), plus a sloped ring.
    const TrackID f0 = l.straight(100), r1 = l.straight(100), r2 = l.straight(100), r3 = l.straight(100);
    const TrackID f4 = l.straight(100);
    l.chain({f0, r1, r2, r3, f4});
    // The two ends at each joint have the same height, so it does not matter from which side a
    // joint is read.
    const double heights[][2] = {{0, 0}, {0, 20}, {20, 40}, {40, 60}, {60, 60}};
    const TrackID line[] = {f0, r1, r2, r3, f4};
    for (std::size_t i = 0; i < 5; ++i) {
        set_alt(l, line[i], 0, heights[i][0]);
        set_alt(l, line[i], 1, heights[i][1]);
    }
    const TrackID ring[] = {l.straight(100), l.straight(100)};
    // Naming the first track again closes the ring. Both pieces slope, 5 to 10 and 10 to 5, so
    // neither flatness nor an open end can stop the trace: it has to notice that it is back at its
    // start.
    l.chain({ring[0], ring[1], ring[0]});
    set_alt(l, ring[0], 0, 5.0);
    set_alt(l, ring[0], 1, 10.0);
    set_alt(l, ring[1], 0, 10.0);
    set_alt(l, ring[1], 1, 5.0);

    auto tracks_of = [](const std::vector<RampSegment>& ramp) {
        std::vector<TrackID> out;
        for (const auto& s : ramp) out.push_back(s.track_id);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<double> levels;
        TrackID track;
        std::size_t entry;
        std::vector<TrackID> expected;
    };
    // The flat track that ends a ramp is left out, while a track whose exit reaches a level is
    // kept: r2 leaves at 40, close enough to 40.3, and is the last one. f0 and f4 are flat but
    // appear as starting tracks; f0 then stops at its exit height of 0, f4 at its open end.
    const Case cases[] = {
        {"no levels: runs to the flat track", {}, r1, 0, {r1, r2, r3}},
        {"stops at a level reached", {40.3}, r1, 0, {r1, r2}},
        {"no levels: an exit at 0 ends it", {}, r2, 1, {r2, r1}},
        {"the first track is not tested", {}, f0, 0, {f0}},
        {"open end", {}, f4, 0, {f4}},
        {"a ring comes round again", {}, ring[0], 0, {ring[0], ring[1]}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Levels are cleared for each case, or the 40.3 of one would cut short the ramps of those
        // after it.
        l.infra().levels = {};
        for (double h : k.levels) (void)l.infra().levels.add_entity(Level{0, "L", h});
        const auto ramp = trace_ramp_from_port(l.infra(), l.end(k.track, k.entry).port, k.track);
        EXPECT_EQ(tracks_of(ramp), k.expected);
    }
    // This relies on the last case having no levels, so the trace runs through all three sloping
    // tracks again. The middle segment is then compared whole: path, entry and exit ports, length
    // and track.
    const auto ramp = trace_ramp_from_port(l.infra(), l.end(r1, 0).port, r1);
    ASSERT_EQ(ramp.size(), 3u);
    EXPECT_EQ(ramp[1], (RampSegment{l.path(r2), l.end(r2, 0).port, l.end(r2, 1).port, 100.0, r2}));
    // An unknown track gives an empty ramp, although a known starting track is included without a
    // test.
    EXPECT_TRUE(trace_ramp_from_port(l.infra(), PortID(5), TrackID(99)).empty());
}

}  // namespace
}  // namespace ferrovanta::elevation_test
