// The stretch a train covers behind its head: computed, kept while it fits,
// sliced, the vehicles placed on it, the head found from a locomotive, and the
// parts that trigger sensors.
#include "rolling/footprint.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/small_layout.h"
#include "support/track_spans.h"

namespace ferrovanta::footprint_test {
namespace {

using testing::expect_spans;
using testing::SmallLayout;

// a (300) - b (200, laid 400 mm long), open at both ends; one locomotive of 100 mm.
class Line : public ::testing::Test {
protected:
    // Track b has a path of 200 units but a real length of 400 mm, so its scale is 2: each unit of
    // abscissa stands for 2 mm. Tests that cross the joint depend on this to show whether
    // distances are counted in millimetres or in units.
    void SetUp() override {
        a = l.straight(300);
        b = l.straight(200);
        l.set_real_length(b, 400.0);
        l.chain({a, b});
        loco = l.locomotive(100.0);
    }
    // from is the end towards the tail and to the end towards the head, so a train facing backward
    // has from greater than to. The covered millimetres are |to - from| * scale.
    TrackSpan span(TrackID t, double from, double to, double scale = 1.0) {
        return TrackSpan{l.path(t), from, to, scale, t};
    }
    // Returns a reference to the train's record, so a test can change position, status or
    // composition and then see how refresh() reacts.
    Train& train_at(NetworkPosition head, bool forward, std::vector<Vehicle> composition) {
        return l.train_record(l.train(std::move(composition), head, forward));
    }
    void refresh(Train& t) { refresh_train_footprint(t, l.infra(), l.project().locomotives); }

    SmallLayout l;
    TrackID a, b;
    LocomotiveID loco;
};

TEST_F(Line, FootprintRunsBackFromTheHeadOverEveryTrack) {
    struct Case {
        std::string name;
        NetworkPosition head;
        bool forward;
        std::vector<Vehicle> composition;
        std::vector<TrackSpan> footprint;
    };
    // Over the joint, the train is 100 + 60 = 160 mm long. The 20 units on b take 40 mm, and the
    // other 120 mm run back on a from 300 to 180. Facing backward, the tail lies at the higher
    // abscissa: 20 + 100 / 2 = 70. A locomotive without a record counts as 0 mm, and a head on an
    // unknown track keeps its own path id with scale 1.
    const std::vector<Case> cases = {
        {"forward on one track", l.at(a, 250), true, {LocomotiveVehicle{loco}}, {span(a, 150, 250)}},
        {"scaled track: half the abscissa", l.at(b, 150), true, {LocomotiveVehicle{loco}}, {span(b, 100, 150, 2.0)}},
        {"over the joint", l.at(b, 20), true, {LocomotiveVehicle{loco}, SmallLayout::wagon(60)},
         {span(b, 0, 20, 2.0), span(a, 180, 300)}},
        {"facing backward", l.at(b, 20), false, {LocomotiveVehicle{loco}}, {span(b, 70, 20, 2.0)}},
        {"short at the end of the track", l.at(a, 30), true, {LocomotiveVehicle{loco}}, {span(a, 0, 30)}},
        {"empty composition: point", l.at(a, 30), true, {}, {span(a, 30, 30)}},
        {"locomotive without record: point", l.at(a, 30), true, {LocomotiveVehicle{LocomotiveID(99)}},
         {span(a, 30, 30)}},
        {"head on no track: point", {TrackID(77), PathID(5), 12.0}, true, {LocomotiveVehicle{loco}},
         {{PathID(5), 12.0, 12.0, 1.0, TrackID(77)}}},
    };
    for (const Case& c : cases) {
        Train& t = train_at(c.head, c.forward, c.composition);
        refresh(t);
        expect_spans(t.footprint, c.footprint, c.name);
        // The cached length is that of the composition, not of the covered track: the train cut
        // short at the end of a covers 30 mm but still has length 100.
        EXPECT_EQ(t.cached_length, train_length(c.composition, l.project().locomotives)) << c.name;
    }
}

TEST_F(Line, RefreshKeepsAFootprintWithinHalfAMillimetre) {
    struct Case {
        std::string name;
        double head_moved;
        double length_changed;
        bool kept;
    };
    for (const Case& c : std::vector<Case>{{"head 0.4", 0.4, 0, true},
                                           {"head 0.5", 0.5, 0, false},
                                           {"head back 0.4", -0.4, 0, true},
                                           {"length 0.4", 0, 0.4, true},
                                           {"length 0.5", 0, 0.5, false},
                                           {"length -0.5", 0, -0.5, false}}) {
        Train& t = train_at(l.at(a, 250), true, {SmallLayout::wagon(100)});
        refresh(t);
        t.position.abscissa += c.head_moved;
        std::get<Wagon>(t.composition.front()).length_mm += c.length_changed;
        // A copy, because the next refresh may overwrite the footprint it is compared with.
        const std::vector<TrackSpan> before = t.footprint;
        refresh(t);
        if (c.kept) {
            EXPECT_EQ(t.footprint, before) << c.name;
        } else {
            // With the head moved by 0.5 the span is 150.5 to 250.5; with the length grown by 0.5
            // it is 149.5 to 250.
            expect_spans(t.footprint, {span(a, 250 + c.head_moved - 100 - c.length_changed, 250 + c.head_moved)},
                         c.name);
        }
    }
}

// The scale is the real length over the path length, 400 / 200 = 2 at first. A refresh that keeps
// the span's ends still has to take over a new scale, here 400.2 / 200 = 2.001, or later
// conversions to millimetres would use the old one.
TEST_F(Line, RefreshSeesANewRealLengthAndEmptiesAnOffNetworkTrain) {
    Train& t = train_at(l.at(b, 100), true, {SmallLayout::wagon(100)});
    refresh(t);
    expect_spans(t.footprint, {span(b, 50, 100, 2.0)}, "laid 400 mm");
    // 400.2 mm: the covered length is 100.05, kept with the new scale.
    l.set_real_length(b, 400.2);
    refresh(t);
    expect_spans(t.footprint, {span(b, 50, 100, 2.001)}, "kept");
    // 600 mm: the old span covers 150 mm, recomputed.
    l.set_real_length(b, 600.0);
    refresh(t);
    expect_spans(t.footprint, {span(b, 100.0 - 100.0 / 3.0, 100, 3.0)}, "recomputed");

    // Leaving the network clears the footprint but not the cached length, so the train's length
    // stays known while it covers no track.
    const double length = t.cached_length;
    t.status = TrainStatus::off_network();
    refresh(t);
    EXPECT_TRUE(t.footprint.empty());
    EXPECT_EQ(t.cached_length, length);
}

TEST_F(Line, SliceCutsBetweenDistancesFromTheHead) {
    // 20 mm on b (scale 2, facing forward), then 100 mm back on a.
    const std::vector<TrackSpan> footprint = {span(b, 0, 10, 2.0), span(a, 200, 300)};
    struct Case {
        std::string name;
        std::vector<TrackSpan> given;
        double from, to;
        std::vector<TrackSpan> slice;
    };
    // Distances are in millimetres from the head and are divided by the scale of each span. For 10
    // to 50: 10 mm is 5 units back on b, b ends after 20 mm, and the remaining 30 mm reach 270 on
    // a. A point beyond the end is moved to the tail, but a range that starts beyond it yields
    // nothing. Slices keep the direction of their span, so a backward one still has from greater
    // than to.
    const std::vector<Case> cases = {
        {"whole", footprint, 0, 120, footprint},
        {"inside the first", footprint, 4, 12, {span(b, 4, 8, 2.0)}},
        {"across the joint", footprint, 10, 50, {span(b, 0, 5, 2.0), span(a, 270, 300)}},
        {"beyond the end is cut", footprint, 100, 500, {span(a, 200, 220)}},
        {"a = b: a point", footprint, 30, 30, {span(a, 290, 290)}},
        {"inverted: the point at a", footprint, 6, 2, {span(b, 7, 7)}},
        {"point beyond the end: the tail", footprint, 500, 500, {span(a, 200, 200)}},
        {"range beyond the end: nothing", footprint, 200, 300, {}},
        {"empty footprint", {}, 0, 10, {}},
        {"empty footprint, point", {}, 5, 5, {}},
        {"backward span", {span(a, 100, 40)}, 10, 20, {span(a, 60, 50)}},
    };
    for (const Case& c : cases) expect_spans(footprint_slice(c.given, c.from, c.to), c.slice, c.name);
}

// The centres lie 50, 130 and 180 mm behind the head, 40 mm of which are on b. The flag on the
// second locomotive does not turn its placement, which takes the direction of the train.
TEST_F(Line, VehiclesArePlacedAtTheirCentres) {
    const LocomotiveID second = l.locomotive(40.0);
    Train& t = train_at(l.at(b, 20), true,
                        {LocomotiveVehicle{loco}, SmallLayout::wagon(60), LocomotiveVehicle{second, true}});
    refresh(t);
    const auto placements = place_vehicles_on_footprint(t, l.infra(), l.project().locomotives);
    ASSERT_EQ(placements.size(), 3u);
    EXPECT_EQ(placements[0], (VehiclePlacement{l.at(a, 290), true, 100.0}));  // 40 mm on b, 10 on a
    EXPECT_EQ(placements[1], (VehiclePlacement{l.at(a, 300 - 90), true, 60.0}));  // 130 mm back: 40 on b, 90 on a
    EXPECT_EQ(placements[2], (VehiclePlacement{l.at(a, 300 - 140), true, 40.0}));

    // Past the end of the track the vehicles stand at the footprint's tail.
    Train& short_one = train_at(l.at(a, 30), false, {LocomotiveVehicle{loco}, SmallLayout::wagon(2000)});
    refresh(short_one);
    const auto tail = place_vehicles_on_footprint(short_one, l.infra(), l.project().locomotives);
    // Facing backward from 30, the train can cover 270 mm on a and 400 mm on b, 670 mm in total.
    // The wagon's centre would be at 100 + 1000 = 1100 mm, so it is placed at the far end of b.
    EXPECT_EQ(tail[1], (VehiclePlacement{l.at(b, 200), false, 2000.0}));

    // An empty composition: one placement of length 0 at the head.
    Train& empty = train_at(l.at(a, 30), false, {});
    EXPECT_EQ(place_vehicles_on_footprint(empty, l.infra(), l.project().locomotives),
              (std::vector<VehiclePlacement>{{l.at(a, 30), false, 0.0}}));
}

// Placing works on a footprint that fits the current head, computing one for itself if the stored
// one is out of date. With the head at 200 the centre is at 150; the stored span from 150 to 250
// would have put it at 200. A caller that wants the new footprint kept has to call
// refresh_train_footprint.
TEST_F(Line, PlacementDoesNotStoreAFootprintItHadToCompute) {
    Train& t = train_at(l.at(a, 250), true, {LocomotiveVehicle{loco}});
    refresh(t);
    t.position.abscissa = 200;  // moved by 50 mm: the stored footprint no longer fits
    const std::vector<TrackSpan> stored = t.footprint;
    const auto placements = place_vehicles_on_footprint(t, l.infra(), l.project().locomotives);
    EXPECT_EQ(placements[0].position, l.at(a, 150));
    EXPECT_EQ(t.footprint, stored);
}

// The given position is the centre of the locomotive, so the head lies further ahead by the
// vehicles in front plus half the locomotive: 5 + 20 / 2 = 15 mm. From 295 on a, 5 mm reach the
// joint and the other 10 mm are 5 units on b.
TEST_F(Line, HeadGoesAheadOfThePlacedLocomotive) {
    const LocomotiveID twenty = l.locomotive(20.0);
    const std::vector<Vehicle> composition = {SmallLayout::wagon(5), LocomotiveVehicle{twenty}};
    struct Case {
        std::string name;
        std::uint32_t locomotive;
        NetworkPosition position;
        bool forward;
        std::pair<NetworkPosition, bool> head;
    };
    const std::vector<Case> cases = {
        {"5 + 10 ahead", twenty.value, l.at(a, 100), true, {l.at(a, 115), true}},
        {"facing backward", twenty.value, l.at(a, 100), false, {l.at(a, 85), false}},
        {"over the joint onto a scaled track", twenty.value, l.at(a, 295), true, {l.at(b, 5), true}},
        {"cut at the end of the track", twenty.value, l.at(a, 5), false, {l.at(a, 0), false}},
        {"not in the composition: the position itself", 99, l.at(a, 100), false, {l.at(a, 100), false}},
        {"on no track: the position itself", twenty.value, {TrackID(50), PathID(1), 3.0}, true,
         {{TrackID(50), PathID(1), 3.0}, true}},
    };
    for (const Case& c : cases) {
        const auto head = train_head_from_vehicle_position(composition, l.infra(), l.project().locomotives,
                                                           c.locomotive, c.position, c.forward);
        EXPECT_EQ(head.first.track_id, c.head.first.track_id) << c.name;
        EXPECT_NEAR(head.first.abscissa, c.head.first.abscissa, 1e-9) << c.name;
        EXPECT_EQ(head.second, c.head.second) << c.name;
    }
}

// A locomotive triggers sensors by itself, even one without a record; a wagon does so when its
// flag is set. Behind the head at 250, the first wagon takes 250 to 220 and leaves a gap. The
// locomotive and the wagon after it touch at 120 but stay two spans, and the missing locomotive
// becomes a point at 50, 200 mm back.
TEST_F(Line, DetectionSpansAreTheTriggeringVehicles) {
    // wagon 30 (no) - locomotive 100 - wagon 50 (yes) - wagon 20 (no) - missing locomotive (0 mm, yes)
    Train& t = train_at(l.at(a, 250), true,
                        {SmallLayout::wagon(30), LocomotiveVehicle{loco}, SmallLayout::wagon(50, true),
                         SmallLayout::wagon(20), LocomotiveVehicle{LocomotiveID(99)}});
    refresh(t);
    expect_spans(train_detection_spans(t, l.project().locomotives),
                 {span(a, 120, 220), span(a, 70, 120), span(a, 50, 50)}, "gaps and a point");
    EXPECT_EQ(vehicle_extents(t.composition, l.project().locomotives),
              (std::vector<VehicleExtent>{{30, false}, {100, true}, {50, true}, {20, false}, {0, true}}));
    // An empty composition still yields one triggering extent of 0 mm, so the list is not empty
    // even for a train without vehicles.
    EXPECT_EQ(vehicle_extents({}, l.project().locomotives), (std::vector<VehicleExtent>{{0, true}}));
}

}  // namespace
}  // namespace ferrovanta::footprint_test
