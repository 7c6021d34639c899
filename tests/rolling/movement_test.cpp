// Trains moving along the track: speed, grade, the walk of the head through
// connections and turnouts, derailments, the cleared-block limit, the
// footprint and sweep that follow, sensors under a starting train, and steps
// that must end with finite values whatever the layout or the file holds.
#include "rolling/trajectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

#include "json/reader.h"
#include "network/blocks.h"
#include "project/project_file.h"
#include "rolling/detection.h"
#include "rolling/footprint.h"
#include "support/small_layout.h"
#include "support/temp_dir.h"

namespace ferrovanta::movement_test {
namespace {

using testing::SmallLayout;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Advances one train by a time in seconds. Rounding to whole nanoseconds matters because a product
// such as 0.8 * 1e9 may fall just below the whole number, and a plain cast would then lose a
// nanosecond. The limit is off unless a test asks for it.
TrainAdvance step(SmallLayout& l, Train& t, double seconds, bool limit = false) {
    return advance_train(t, l.infra(), l.project().locomotives,
                         nanoseconds(static_cast<long long>(std::llround(seconds * 1e9))), limit);
}

// Sets speed, target and a status that agrees with the speed, then returns the layout's own
// record, so changes through the reference are what the next step sees. Tests that need another
// status set it afterwards.
Train& running(SmallLayout& l, std::uint32_t id, double speed, double target) {
    Train& t = l.train_record(id);
    t.speed = speed;
    t.target_speed = target;
    t.status = speed != 0.0 ? TrainStatus::running() : TrainStatus::stopped();
    return t;
}

TEST(Movement, SpeedApproachesTheTargetWithTheAcceleration) {
    struct Case {
        std::string name;
        TrainStatus status;
        double speed, target, acceleration, seconds;
        double new_speed;
        TrainStatus new_status;
    };
    // The speed moves towards the target by acceleration times seconds and stops there. From 50
    // towards -100 at 60 for 1 s gives 50 - 60 = -10, with no pause at 0. After 2 s from rest, 120
    // is cut to the target of 100. In the overflowing row 1e308 * 2 is already infinite, and the
    // result must still be the target of 1.7e308. A Running train that reaches 0 with target 0
    // becomes Stopped, while a Stopped one that starts moving is not relabelled.
    const std::vector<Case> cases = {
        {"from rest, 1 s", TrainStatus::running(), 0, 100, 60, 1, 60, TrainStatus::running()},
        {"from rest, 2 s", TrainStatus::running(), 0, 100, 60, 2, 100, TrainStatus::running()},
        {"through 0 at the same rate", TrainStatus::running(), 50, -100, 60, 1, -10, TrainStatus::running()},
        {"braking to a stop", TrainStatus::running(), 30, 0, 60, 1, 0, TrainStatus::stopped()},
        {"a Stopped train moves and stays Stopped", TrainStatus::stopped(), 0, 100, 60, 0.5, 30,
         TrainStatus::stopped()},
        {"no time: no change", TrainStatus::running(), 20, 100, 60, 0, 20, TrainStatus::running()},
        {"huge acceleration lands on the target", TrainStatus::running(), 0, 100, 1e300, 0.05, 100,
         TrainStatus::running()},
        {"overflowing step lands on the target", TrainStatus::running(), 1e308, 1.7e308, 1e308, 2, 1.7e308,
         TrainStatus::running()},
        {"derailed trains keep their speed", TrainStatus::derailed("x"), 20, 100, 60, 1, 20,
         TrainStatus::derailed("x")},
        {"off the network too", TrainStatus::off_network(), 20, 100, 60, 1, 20, TrainStatus::off_network()},
    };
    for (const Case& c : cases) {
        SmallLayout l;
        const TrackID a = l.straight(100);
        Train& t = l.train_record(l.train({SmallLayout::wagon(10)}, l.at(a, 50)));
        t.status = c.status;
        t.speed = c.speed;
        t.target_speed = c.target;
        t.acceleration = c.acceleration;
        // Level ground and a walk that stays on the piece are not what is tested: a ring.
        l.join(l.end(a, 1), l.end(a, 0));
        (void)step(l, t, c.seconds);
        // Compared exactly: a train that reaches its target must hold that very number, not one
        // close to it.
        EXPECT_EQ(t.speed, c.new_speed) << c.name;
        EXPECT_EQ(t.status, c.new_status) << c.name;
        EXPECT_TRUE(std::isfinite(t.position.abscissa)) << c.name;
    }
}

TEST(Movement, GradeUnderTheTrainScalesItsSpeed) {
    // a (200, level) - b (200, climbing 8 mm: 4 %) - c (200, climbing 40 mm: 20 %)
    struct Case {
        std::string name;
        std::size_t head_track;
        double head;
        double speed;
        bool with_locomotive;
        double factor;
    };
    // The factor is 1 minus the average grade under the train times the sensitivity of 5, with the
    // sign of the grade turned when reversing. Locomotive and wagon make 200 mm; with the head at
    // 100 on b, half stands on 4 % and half on level track, so the average is 2 % and the factor 1
    // - 0.02 * 5 = 0.9, or 1.1 in reverse. On 20 % the formula gives 0 and 2, which the limits
    // turn into 0.3 and 1.5.
    const std::vector<Case> cases = {
        {"half on 4 %, half level", 1, 100, 10, true, 0.9},
        {"the same reversing", 1, 100, -10, true, 1.1},
        {"all of it on 20 %: raised to 0.3", 2, 200, 10, true, 0.3},
        {"all of it on 20 % reversing: lowered to 1.5", 2, 200, -10, true, 1.5},
        {"no locomotive: no sensitivity", 1, 100, 10, false, 1.0},
        {"standing on level track", 0, 200, 0, true, 1.0},
    };
    for (const Case& c : cases) {
        SmallLayout l;
        const TrackID tracks[] = {l.straight(200), l.straight(200), l.straight(200)};
        l.chain({tracks[0], tracks[1], tracks[2]});
        l.altitude(tracks[1], 1, 8.0);
        // Height is set per end of a piece, so the joint between b and c needs 8 mm on both sides.
        // Left at another height, this end would change the grade of c from (48 - 8) / 200 = 20 %.
        l.altitude(tracks[2], 0, 8.0);
        l.altitude(tracks[2], 1, 48.0);
        const LocomotiveID loco = l.locomotive(100.0, 5.0);
        std::vector<Vehicle> composition = {SmallLayout::wagon(100)};
        if (c.with_locomotive) composition.push_back(LocomotiveVehicle{loco});
        // Speed equals target and the step below lasts no time, so the factor is worked out for
        // exactly this position.
        Train& t = running(l, l.train(composition, l.at(tracks[c.head_track], c.head)), c.speed, c.speed);
        (void)step(l, t, 0);
        EXPECT_NEAR(t.grade_factor, c.factor, 1e-12) << c.name;
    }
    SmallLayout l;
    const TrackID a = l.straight(100);
    l.altitude(a, 0, 3.0);
    l.altitude(a, 1, 1.0);
    // From 3 mm down to 1 mm over 100 mm is -2 / 100 = -0.02. With the real length set to 200 the
    // same drop gives -0.01, so the grade is taken over the real length and not the drawn one.
    EXPECT_DOUBLE_EQ(track_path_grade(l.infra(), a, l.path(a)), -0.02);
    l.set_real_length(a, 200.0);
    EXPECT_DOUBLE_EQ(track_path_grade(l.infra(), a, l.path(a)), -0.01);
    // An unknown path or track counts as level instead of failing.
    EXPECT_EQ(track_path_grade(l.infra(), a, PathID(12345)), 0.0);
    EXPECT_EQ(track_path_grade(l.infra(), TrackID(99), l.path(a)), 0.0);
}

TEST(Movement, HeadCrossesPathsAndConvertsTheOvershootToEachScale) {
    // a (100) - b (50, laid 100 mm long) - c (100, joined by its end B)
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(50), c = l.straight(100);
    // On b, 100 real millimetres correspond to 50 units of abscissa, so a distance must be halved
    // on entering b and the remainder turned back into real millimetres on leaving it.
    l.set_real_length(b, 100.0);
    l.join(l.end(a, 1), l.end(b, 0));
    l.join(l.end(b, 1), l.end(c, 1));
    struct Case {
        std::string name;
        double seconds;
        NetworkPosition head;
        bool forward;
    };
    // At speed 100 the first train moves 80 mm: 10 to the end of a, then 70 real mm on b, which is
    // abscissa 35. The second moves 140 mm: 10 on a, 100 through b and 30 on c. It enters c by the
    // end at 100, so it stands at 100 - 30 = 70 and faces against the path.
    for (const Case& k : std::vector<Case>{{"onto the scaled track: half the abscissa", 0.8, l.at(b, 35), true},
                                           {"through it onto c, against its path", 1.4, l.at(c, 70), false}}) {
        const std::uint32_t id = l.train({SmallLayout::wagon(10)}, l.at(a, 90));
        Train& t = running(l, id, 100, 100);
        const TrainAdvance advance = step(l, t, k.seconds);
        EXPECT_EQ(t.position.track_id, k.head.track_id) << k.name;
        EXPECT_NEAR(t.position.abscissa, k.head.abscissa, 1e-9) << k.name;
        EXPECT_EQ(t.forward_direction, k.forward) << k.name;
        EXPECT_EQ(t.status, TrainStatus::running()) << k.name;
        // The distance travelled counts real millimetres, so the scale of b does not show in it.
        EXPECT_NEAR(t.distance_travelled, 100 * k.seconds, 1e-9) << k.name;
        EXPECT_EQ(advance.sweep, std::vector<TrackSpan>{}) << k.name << ": the wagon does not trigger";
    }
}

// What one failing way onward must leave behind: the reason text, to the letter, and where the
// head ends up.
struct DerailCase {
    std::string name;
    std::string reason;
    double head_after;  // on the start track
};

TEST(Movement, EachDerailmentCarriesItsReason) {
    // The head stands 50 mm before the end of a (100), moving 80 mm; what lies beyond decides.
    const std::vector<std::pair<DerailCase, std::function<void(SmallLayout&, TrackID)>>> cases = {
        {{"open end", "End of track (no connection)", 100}, [](SmallLayout&, TrackID) {}},
        {{"track behind the joint missing", "Invalid track ID: TrackID(42)", 50},
         [](SmallLayout& l, TrackID a) { l.join(l.end(a, 1), PortReference{TrackID(42), PortID(5)}); }},
        {{"definition missing", "Missing track definition", 50},
         [](SmallLayout& l, TrackID a) {
             const TrackID b = l.straight(100);
             l.join(l.end(a, 1), l.end(b, 0));
             // The definition is replaced after the joint is made, so the walk finds the next
             // track but cannot learn its paths.
             l.infra().tracks.get(b)->definition = 1234;
         }},
        {{"no path at the entry port", "Matching path not found for port PortID(777)", 50},
         [](SmallLayout& l, TrackID a) {
             const TrackID b = l.straight(100);
             l.join(l.end(a, 1), PortReference{b, PortID(777)});
         }},
        {{"turnout's active path unknown", "Active path not found", 50},
         [](SmallLayout& l, TrackID a) {
             const TrackID t = l.turnout();
             l.join(l.end(a, 1), l.end(t, 0));
             // The turnout and its ports are intact here; just the path it is set to does not
             // exist, which must be told apart from a turnout set the other way.
             l.infra().tracks.get(t)->active_path_id = PathID(999);
         }},
        {{"turnout set against the train", "Turnout misaligned", 50},
         [](SmallLayout& l, TrackID a) {
             // The train arrives at port 2, which the active path named Straight does not serve.
             const TrackID t = l.turnout("Straight");
             l.join(l.end(a, 1), l.end(t, 2));
         }},
    };
    for (const auto& [c, build] : cases) {
        SmallLayout l;
        const TrackID a = l.straight(100);
        build(l, a);
        // A locomotive alone, because a plain wagon does not trigger sensors and the sweep checked
        // below would be empty.
        Train& t = running(l, l.train({LocomotiveVehicle{l.locomotive(20)}}, l.at(a, 50)), 80, 80);
        const TrainAdvance advance = step(l, t, 1);
        EXPECT_EQ(t.status, TrainStatus::derailed(c.reason)) << c.name;
        // An open end leaves the head at the end of the track, at 100. The other failures put it
        // back to 50, where the step began, although the sweep still covers 50 to 100.
        EXPECT_EQ(t.position, l.at(a, c.head_after)) << c.name;
        EXPECT_EQ(t.speed, 0.0) << c.name;
        EXPECT_EQ(t.target_speed, 0.0) << c.name;
        // What the head passed before it failed still counts as swept.
        EXPECT_EQ(advance.sweep, (std::vector<TrackSpan>{{l.path(a), 50, 100, 1.0, a}})) << c.name;
    }

    // A head on a track or path that is gone derails a standing train too, where it stands.
    SmallLayout l;
    const TrackID a = l.straight(100);
    // The train refers to track 9, which the layout does not have, and its speed has not been set.
    // The position is checked even when there is no distance to move.
    Train& gone = l.train_record(l.train({SmallLayout::wagon(10)}, {TrackID(9), l.path(a), 50}));
    (void)step(l, gone, 1);
    EXPECT_EQ(gone.status, TrainStatus::derailed("Invalid track ID: TrackID(9)"));
    Train& unknown_path = l.train_record(l.train({SmallLayout::wagon(10)}, {a, PathID(12345), 50}));
    (void)step(l, unknown_path, 1);
    EXPECT_EQ(unknown_path.status, TrainStatus::derailed("Invalid path ID: PathID(12345)"));
    // An unknown path leaves the position as it was, so the identifiers that caused the derailment
    // can still be read from the train.
    EXPECT_EQ(unknown_path.position, (NetworkPosition{a, PathID(12345), 50}));
}

TEST(Movement, TrainStatusRulesForDerailingAndRerailing) {
    struct Case {
        std::string name;
        double path_length;
        double abscissa;
        TrainStatus from, to;
        double new_abscissa;
    };
    // The head is moved just when a Derailed train becomes Stopped. It is then kept 20 mm away
    // from both ends of its path: 5 becomes 20, and 195 on a 200 mm path becomes 180. A 30 mm path
    // has no room for both margins, so the head goes to the middle, 15.
    const std::vector<Case> cases = {
        {"re-railed on a short path: the middle", 30, 3, TrainStatus::derailed("x"), TrainStatus::stopped(), 15},
        {"re-railed near the start: 20 mm in", 200, 5, TrainStatus::derailed("x"), TrainStatus::stopped(), 20},
        {"re-railed near the end: 20 mm in", 200, 195, TrainStatus::derailed("x"), TrainStatus::stopped(), 180},
        {"re-railed inside: stays", 200, 100, TrainStatus::derailed("x"), TrainStatus::stopped(), 100},
        {"derailed to Running only stores", 200, 5, TrainStatus::derailed("x"), TrainStatus::running(), 5},
        {"Stopped to Stopped only stores", 200, 5, TrainStatus::stopped(), TrainStatus::stopped(), 5},
    };
    for (const Case& c : cases) {
        SmallLayout l;
        const TrackID a = l.straight(c.path_length);
        Train& t = running(l, l.train(l.at(a, c.abscissa)), 40, 50);
        // Has to follow running(), which sets a status of its own from the speed.
        t.status = c.from;
        set_train_status(t, c.to, l.infra());
        EXPECT_EQ(t.status, c.to) << c.name;
        EXPECT_EQ(t.position.abscissa, c.new_abscissa) << c.name;
        // Neither re-railing nor plain storing touches the speed. Setting Derailed does clear it,
        // as the check after the loop shows.
        EXPECT_EQ(t.speed, 40.0) << c.name;
    }
    SmallLayout l;
    Train& t = running(l, l.train(l.at(l.straight(100), 50)), 40, 50);
    set_train_status(t, TrainStatus::derailed("again"), l.infra());
    EXPECT_EQ(t.speed, 0.0);
    EXPECT_EQ(t.target_speed, 0.0);
    EXPECT_EQ(t.status, TrainStatus::derailed("again"));
}

TEST(Movement, ClearedBlockLimitWaitsForTheSensorsOfTheNextBlock) {
    // a (200, block A) - t (turnout, no block) - b (200, block B); the train holds A.
    SmallLayout l;
    const TrackID a = l.straight(200), t = l.turnout(), b = l.straight(200);
    l.chain({a, t, b});
    const BlockID block_a = l.block("A", l.end(a, 0), l.end(a, 1));
    const BlockID block_b = l.block("B", l.end(b, 0), l.end(b, 1));
    const std::uint32_t id = l.train({SmallLayout::wagon(50)}, l.at(a, 150));
    l.infra().blocks.get(block_a)->reserved_by = id;
    struct Case {
        std::string name;
        bool reserved, occupied;
        NetworkPosition head;
    };
    // From 150 the train has 200 mm to go: 50 to the end of a, 100 over the turnout and 50 into b.
    // Unless B is both reserved for this train and reported occupied, the head is held at the end
    // of the turnout, the last point before B. The turnout belongs to no block and does not hold
    // the train back.
    for (const Case& c : std::vector<Case>{{"B free", false, true, l.at(t, 100)},
                                           {"B reserved, not yet reported", true, false, l.at(t, 100)},
                                           {"B reserved and reported", true, true, l.at(b, 50)}}) {
        Train& train = running(l, id, 200, 200);
        train.position = l.at(a, 150);
        // The same train serves all cases. Its position is set by hand, so the footprint of the
        // previous case no longer fits and is dropped, and the distance starts from 0 again.
        train.footprint.clear();
        train.distance_travelled = 0;
        l.infra().blocks.get(block_b)->reserved_by = c.reserved ? std::optional<std::uint32_t>(id) : std::nullopt;
        // Writes the occupancy straight into the derived state, where a sensor report would
        // otherwise have to produce it.
        l.infra().derived.block_sensor_occupancy[block_b] = c.occupied;
        (void)step(l, train, 1, true);
        EXPECT_EQ(train.position, c.head) << c.name;
        // Being held at the limit is no stop and no derailment: the train stays Running, so it can
        // go on once B is reported.
        EXPECT_EQ(train.status, TrainStatus::running()) << c.name;
        // The distance counts what the head really covered, 50 + 100 = 150 when held, and not the
        // 200 its speed asked for.
        EXPECT_EQ(train.distance_travelled, c.head.track_id == t ? 150.0 : 200.0) << c.name;
    }
    // Without the limit the estimate runs on.
    Train& free = running(l, id, 200, 200);
    free.position = l.at(a, 150);
    // B is still reserved from the last case but no longer reported, which would hold the train if
    // the limit were on.
    l.infra().derived.block_sensor_occupancy[block_b] = false;
    (void)step(l, free, 1, false);
    EXPECT_EQ(free.position, l.at(b, 50));
}

TEST(Movement, FootprintFollowsTheMoveAndTheSweepTellsTheSensors) {
    // a (100) - b (100, block B with a sensor over 10..20) - c (100)
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100), c = l.straight(100);
    l.chain({a, b, c});
    const BlockID block = l.block("B", l.end(b, 0), l.end(b, 1));
    const SensorID sensor = l.sensor(l.at(b, 10), l.at(b, 20), block);
    const std::vector<TrackSpan> sensor_spans = {{l.path(b), 10, 20, 1.0, b}};
    const LocomotiveID loco = l.locomotive(20);
    const auto span = [&](TrackID t, double from, double to) { return TrackSpan{l.path(t), from, to, 1.0, t}; };

    // Head leading over the sensor within one step: a pulse, through B from its start.
    Train& ahead = running(l, l.train({LocomotiveVehicle{loco}, SmallLayout::wagon(30)}, l.at(a, 90)), 100, 100);
    // The head covers 10 mm on a and 90 on b. The train is 50 mm long, so it ends over b 40 to 90.
    // Detection spans cover the leading 20 mm of the locomotive and leave out the wagon.
    const TrainAdvance forwards = step(l, ahead, 1);
    EXPECT_EQ(forwards.sweep, (std::vector<TrackSpan>{span(a, 90, 100), span(b, 0, 90)}));
    EXPECT_EQ(forwards.sweep_direction, 1.0);
    EXPECT_EQ(ahead.footprint, (std::vector<TrackSpan>{span(b, 40, 90)}));
    EXPECT_EQ(forwards.detection_before, (std::vector<TrackSpan>{span(a, 70, 90)}));
    EXPECT_EQ(forwards.detection_after, (std::vector<TrackSpan>{span(b, 70, 90)}));
    // The sensor at 10 to 20 lies under the train neither before nor after the step. The sweep
    // alone can show that it was passed, so it must not be reduced to the two end positions.
    EXPECT_EQ(sensor_crossing_direction(l.infra(), sensor, sensor_spans, {forwards}, false),
              (std::pair<bool, double>{true, 1.0}));

    // Backing over it, the tail leads: the sweep is the tail's, the direction -1.
    Train& back = running(l, l.train({SmallLayout::wagon(30), LocomotiveVehicle{loco}}, l.at(c, 50)), -100, -100);
    const TrainAdvance backwards = step(l, back, 1);
    EXPECT_EQ(back.position, l.at(b, 50));
    // The direction flag tells how the train faces along the path. Backing up does not turn it.
    EXPECT_TRUE(back.forward_direction);
    EXPECT_EQ(backwards.sweep_direction, -1.0);
    // The tail goes from b 100 down to b 0; from is larger than to because a sweep keeps the order
    // of travel. The joint at the start adds no empty span on c.
    EXPECT_EQ(backwards.sweep, (std::vector<TrackSpan>{span(b, 100, 0)}));
    EXPECT_EQ(back.footprint, (std::vector<TrackSpan>{span(b, 0, 50)}));
    EXPECT_EQ(sensor_crossing_direction(l.infra(), sensor, sensor_spans, {backwards}, false),
              (std::pair<bool, double>{true, -1.0}));

    // A leading wagon that does not trigger sensors sweeps nothing.
    Train& quiet = running(l, l.train({SmallLayout::wagon(30), LocomotiveVehicle{loco}}, l.at(a, 90)), 100, 100);
    EXPECT_TRUE(step(l, quiet, 1).sweep.empty());

    // A train of length 0 moves as a point.
    Train& point = running(l, l.train({}, l.at(a, 10)), 50, 50);
    const TrainAdvance moved = step(l, point, 1);
    // With no length the footprint is one span that starts and ends at the head, not an empty
    // list. The sweep still has a length, but its direction is 0 because neither end leads.
    EXPECT_EQ(point.footprint, (std::vector<TrackSpan>{span(a, 60, 60)}));
    EXPECT_EQ(moved.sweep, (std::vector<TrackSpan>{span(a, 10, 60)}));
    EXPECT_EQ(moved.sweep_direction, 0.0);

    // Not touched, not in a block, no spans: not found.
    EXPECT_FALSE(sensor_crossing_direction(l.infra(), sensor, {span(c, 10, 20)}, {forwards}, false).first);
    EXPECT_FALSE(sensor_crossing_direction(l.infra(), SensorID(77), sensor_spans, {forwards}, false).first);
    EXPECT_FALSE(sensor_crossing_direction(l.infra(), sensor, {}, {forwards}, false).first);
}

TEST(Movement, StartingTrainRecordsTheSensorsUnderIt) {
    // One long piece; sensors under the front wagon, the locomotive and the rear wagon.
    SmallLayout l;
    const TrackID a = l.straight(1000);
    const SensorID front = l.sensor(l.at(a, 450), l.at(a, 460));
    const SensorID middle = l.sensor(l.at(a, 350), l.at(a, 360));
    const SensorID rear = l.sensor(l.at(a, 250), l.at(a, 260));
    // With the head at 500 the front wagon covers 400 to 500, the locomotive 300 to 400 and the
    // rear wagon 200 to 300, which puts one sensor under each vehicle.
    const std::vector<Vehicle> composition = {SmallLayout::wagon(100), LocomotiveVehicle{l.locomotive(100)},
                                              SmallLayout::wagon(100)};
    struct Case {
        std::string name;
        double target;
        std::vector<SensorPassage> passages;
    };
    // A standing train that is given a target replaces its old passages with the sensors from the
    // locomotive to the trailing end, stamped with the current distance of 1234. Vehicles ahead of
    // the locomotive are left out, so the end left out changes with the sign of the target. The
    // flag is true for forward.
    for (const Case& c : std::vector<Case>{
             {"forward: the leading wagon does not count", 50, {{1234, middle, true}, {1234, rear, true}}},
             {"backward: the rear wagon leads", -50, {{1234, front, false}, {1234, middle, false}}},
             {"a moving train records nothing", 0, {{7, middle, true}}},
         }) {
        Train& t = l.train_record(l.train(composition, l.at(a, 500)));
        t.target_speed = c.target;
        t.distance_travelled = 1234;
        t.sensor_passages = {{7, middle, true}};
        // The last case must already be moving, since a start is recognised by a standing train
        // with a target. Its old entry, stamped 7, has to survive.
        if (c.target == 0) t.speed = 10;
        (void)step(l, t, 0);
        EXPECT_EQ(t.sensor_passages, c.passages) << c.name;
    }
}

// Loops of pieces that never end a walk by themselves, and a train read from a
// file with an absurd acceleration and target: each step returns, every value
// stays finite, and the project saves and loads back.
TEST(Movement, StepsEndWithFiniteValuesWhateverTheLayout) {
    // Each piece is 100 long. ZeroLength trims 50 + 50 and leaves nothing, OverTrimmed takes 80 +
    // 70 = 150, more than there is, and Plain keeps a ring of 300 mm. A walk that ends only when
    // its distance is used up would circle the first two for good.
    enum class Ring { ZeroLength, OverTrimmed, Plain };
    for (Ring ring : {Ring::ZeroLength, Ring::OverTrimmed, Ring::Plain}) {
        SmallLayout l;
        const TrackID a = l.straight(100), b = l.straight(100), c = l.straight(100);
        l.chain({a, b, c});
        l.join(l.end(c, 1), l.end(a, 0));
        for (TrackID piece : {a, b, c}) {
            // The comma operator puts both trims under the one if. A semicolon in its place would
            // apply the second trim to all rings.
            if (ring == Ring::ZeroLength) l.trim(piece, 0, 50), l.trim(piece, 1, 50);
            if (ring == Ring::OverTrimmed) l.trim(piece, 0, 80), l.trim(piece, 1, 70);
        }
        const std::uint32_t id = l.train({LocomotiveVehicle{l.locomotive(60)}}, l.at(a, 50));
        l.train_record(id).acceleration = 1e300;

        testing::TempDir dir;
        const std::string file = (dir.path() / "ring.fvx").string();
        l.save(file);
        auto loaded = read_project_file(file);
        ASSERT_TRUE(loaded) << loaded.error();
        Project& p = *loaded;
        NullEventListener quiet;
        recompute_infrastructure(p.infra, quiet, *p.log, {});
        Train& read = *p.trains.get(id);
        // The reader hands the value over as it is, so it is the step that has to cope with it.
        EXPECT_EQ(read.acceleration, 1e300);
        read.target_speed = 1e300;
        // In the first 50 ms, 1e300 asks for a speed of 5e298. Walking such a distance piece by
        // piece round a 300 mm ring would not end in practical time, so the step needs a bound of
        // its own. Repeating it shows that the state left by one step is fit for the next.
        for (int i = 0; i < 5; ++i) {
            (void)advance_train(read, p.infra, p.locomotives, milliseconds(50), false);
            for (double v : {read.position.abscissa, read.speed, read.target_speed, read.distance_travelled,
                             read.grade_factor, read.cached_length})
                EXPECT_TRUE(std::isfinite(v)) << static_cast<int>(ring) << " step " << i;
            for (const TrackSpan& s : read.footprint) EXPECT_TRUE(all_finite({s.from, s.to, s.length_scale}));
        }
        // A ring has no open end, so cutting a walk short must not be reported as a derailment.
        EXPECT_NE(read.status.kind, TrainStatus::Kind::Derailed) << static_cast<int>(ring) << read.status.reason;
        std::string text;
        ASSERT_TRUE(write_project_json_pretty(p.document(), text));
        auto again = read_project_text(text, file);
        ASSERT_TRUE(again) << again.error();
        // The position is compared exactly: the text must carry enough digits to give back the
        // same doubles.
        EXPECT_EQ(again->trains.get(id)->position, read.position);
    }
}

}  // namespace
}  // namespace ferrovanta::movement_test
