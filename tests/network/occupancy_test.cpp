// Sensor levels into sensor states and block occupancy: zone and point mode,
// the blocks under train footprints, hardware events with the direction of
// the reserving train, reservations and the release of a given-back block.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "execution/execution.h"
#include "logger/logger.h"
#include "network/occupancy.h"
#include "project/shared_project.h"
#include "support/small_layout.h"

namespace ferrovanta::occupancy_test {
namespace {

using testing::SmallLayout;

// Each report as one line: "sensor 3 active segments=1", "block 2 occupied
// reserved_by=-".
class Reports : public NullEventListener {
public:
    std::vector<std::string> lines;
    // The segment count is added just when segments come with the report, so a report without them
    // reads differently from one with zero.
    void sensor_updated(const Sensor& s, const std::optional<std::vector<PathSegment>>& segments) override {
        lines.push_back("sensor " + std::to_string(s.id.value) + (s.state ? " active" : " inactive") +
                        (segments ? " segments=" + std::to_string(segments->size()) : ""));
    }
    void block_updated(const Block& b) override {
        lines.push_back("block " + std::to_string(b.id.value) + (b.occupied ? " occupied" : " free") +
                        " reserved_by=" + (b.reserved_by ? std::to_string(*b.reserved_by) : "-"));
    }
};

// The log the network functions of these tests write to.
Log& occupancy_log() {
    // One log serves the whole test program, so it still holds what earlier tests wrote. Tests
    // therefore look at it through a LogWatch.
    static Log log;
    return log;
}

// The log entries made since the watch was made.
class LogWatch {
public:
    // Remembers the id of the newest entry, or 0 for an empty log; entries with a higher id count
    // as new, which relies on ids rising.
    LogWatch() {
        const auto log = occupancy_log().history();
        mark_ = log.empty() ? 0 : log.back().id;
    }
    // Reads the history again at each call, so a watch can be asked repeatedly and picks up
    // entries made since the last time.
    std::vector<LogEntry> entries() const {
        std::vector<LogEntry> out;
        for (LogEntry& e : occupancy_log().history())
            if (e.id > mark_) out.push_back(std::move(e));
        return out;
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const LogEntry& e : entries()) out.push_back(e.key);
        return out;
    }

private:
    std::uint64_t mark_ = 0;
};

// Must give the same text as block_updated in Reports does for a block without a reservation.
std::string block_line(BlockID id, bool occupied) {
    return "block " + std::to_string(id.value) + (occupied ? " occupied" : " free") + " reserved_by=-";
}

// a - b - c - d in a row. "Point" runs over b and c with a sensor near each
// end; "Zone" is d alone with three sensors (two would make a point-mode
// block), of which the tests set the first two. `reversed`: Point runs from c's
// far end back to b's near end, against the pieces' paths.
struct Layout {
    SmallLayout l;
    TrackID a, b, c, d;
    BlockID point, zone;
    // start and end are the sides as the Point block sees them, so which piece they lie on depends
    // on the direction of the block.
    SensorID start, end, zone_1, zone_2;
    Reports reports;

    explicit Layout(bool reversed = false) {
        a = l.straight(100), b = l.straight(200), c = l.straight(200), d = l.straight(100);
        l.chain({a, b, c, d});
        // Both variants cover the same two pieces; swapping the ends is what turns the block's
        // start into its end.
        point = reversed ? l.block("Point", l.end(c, 1), l.end(b, 0)) : l.block("Point", l.end(b, 0), l.end(c, 1));
        zone = l.block("Zone", l.end(d, 0), l.end(d, 1));
        const SensorID near_b = l.sensor(l.at(b, 10), l.at(b, 30), point);
        const SensorID near_c = l.sensor(l.at(c, 170), l.at(c, 190), point);
        zone_1 = l.sensor(l.at(d, 10), l.at(d, 20), zone);
        zone_2 = l.sensor(l.at(d, 60), l.at(d, 70), zone);
        (void)l.sensor(l.at(d, 80), l.at(d, 90), zone);
        // A reversed block is entered from c, so the sensor at 170 to 190 on c is the first one
        // met and becomes the start.
        start = reversed ? near_c : near_b;
        end = reversed ? near_b : near_c;
    }
    Infrastructure& infra() { return l.infra(); }
    bool occupied(BlockID id) { return infra().blocks.get(id)->occupied; }
    // Leaving the direction out means unknown; passing 0.0 means known and exactly zero. The two
    // reach set_sensor_state with different flags and lead to different results.
    void set(SensorID s, bool raw, std::optional<double> direction = std::nullopt) {
        set_sensor_state(infra(), reports, occupancy_log(), s, raw, direction.has_value(), direction.value_or(0.0));
    }
    // Carries the sensor's address and not its id, so the event has to find its way back through
    // the address index as one from the hardware would.
    SensorEvent event_for(SensorID s, bool state) {
        const SensorAddress& a = infra().sensors.get(s)->address;
        return SensorEvent{state, SensorEventSource::Hardware, static_cast<std::uint8_t>(a.bus), a.first, a.second};
    }
};

TEST(SensorState, LogsTheAddressOfEachBusAndTheState) {
    struct Case {
        SensorAddress address;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{SensorBus::Zeno, 4, 9}, "Zeno { node: 4, pin: 9 }"},
        {{SensorBus::RBus, 0, 255}, "RBus { address: 0, input: 255 }"},
        {{SensorBus::S88, 3, 12}, "S88 { module: 3, port: 12 }"},
        {{SensorBus::Rs, 17, 1}, "Rs { module: 17, input: 1 }"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        Layout t;
        const SensorID s = t.l.sensor(t.l.at(t.a, 10), t.l.at(t.a, 20));
        t.infra().sensors.get(s)->address = k.address;
        // The event is looked up by address, so the address just changed has to reach the index
        // before one is sent.
        t.l.refresh();
        const std::string id = std::to_string(s.value);

        LogWatch active;
        apply_sensor_event(t.infra(), t.l.project().trains, t.reports, occupancy_log(), t.event_for(s, true));
        ASSERT_EQ(active.entries().size(), 1u);
        EXPECT_EQ(active.entries()[0].key, "log.infrastructure.sensor_state");
        EXPECT_EQ(active.entries()[0].source, "Infrastructure");
        EXPECT_EQ(active.entries()[0].severity, Severity::Info);
        EXPECT_EQ(active.entries()[0].params,
                  (LogParams{{"id", id}, {"address", k.text}, {"state", "sensor.state.active"}}));
        // A sensor without block and side changes only itself.
        EXPECT_EQ(t.reports.lines, (std::vector<std::string>{"sensor " + id + " active segments=1"}));

        // A second watch, so that the entry of the first event is left out and exactly one is
        // expected again.
        LogWatch inactive;
        apply_sensor_event(t.infra(), t.l.project().trains, t.reports, occupancy_log(), t.event_for(s, false));
        ASSERT_EQ(inactive.entries().size(), 1u);
        EXPECT_EQ(inactive.entries()[0].params.at("state"), "sensor.state.inactive");
    }
}

TEST(SensorState, UnknownAddressOrSensorChangesNothing) {
    Layout t;
    LogWatch log;
    apply_sensor_event(t.infra(), t.l.project().trains, t.reports, occupancy_log(),
                       SensorEvent{true, SensorEventSource::Hardware, 1, 200, 200});
    // An id that no sensor has, passed directly, must be ignored just like the address above that
    // belongs to none.
    set_sensor_state(t.infra(), t.reports, occupancy_log(), SensorID(999), true, false, 0.0);
    EXPECT_TRUE(log.keys().empty());
    EXPECT_TRUE(t.reports.lines.empty());
    for (const auto& [id, sensor] : t.infra().sensors) EXPECT_FALSE(sensor.state);
}

TEST(SensorState, TheSameLevelAgainReportsTheSensorButLogsNothing) {
    Layout t;
    t.set(t.zone_1, true);
    t.reports.lines.clear();
    // The watch and the cleared lines both come after the first level, so what they show belongs
    // to the repeated one.
    LogWatch log;
    t.set(t.zone_1, true);
    EXPECT_TRUE(log.keys().empty());
    // The block is decided again, but its flag stays: no block report.
    EXPECT_EQ(t.reports.lines, (std::vector<std::string>{"sensor " + std::to_string(t.zone_1.value) +
                                                         " active segments=1"}));
    EXPECT_TRUE(t.occupied(t.zone));
}

TEST(SensorState, AnInvertedSensorIsActiveAtLevelZero) {
    Layout t;
    t.infra().sensors.get(t.zone_1)->is_inverted = true;
    // The level is turned round before it is used: raw false makes this sensor active, and the
    // block follows the sensor's state, not the raw level.
    t.set(t.zone_1, false);
    EXPECT_TRUE(t.infra().sensors.get(t.zone_1)->state);
    EXPECT_TRUE(t.occupied(t.zone));
    t.set(t.zone_1, true);
    EXPECT_FALSE(t.infra().sensors.get(t.zone_1)->state);
    EXPECT_FALSE(t.occupied(t.zone));
}

TEST(SensorState, ZoneModeHoldsTheBlockWhileAnySensorIsActive) {
    Layout t;
    t.infra().blocks.get(t.zone)->name = "";
    const std::string id = std::to_string(t.zone.value);
    LogWatch log;
    t.set(t.zone_1, true);
    t.set(t.zone_2, true);
    // Four levels but two changes of the block: the first sensor occupies it, the second adds
    // nothing, the first going quiet leaves the second active, and the last one frees it.
    t.set(t.zone_1, false);
    EXPECT_TRUE(t.occupied(t.zone));
    t.set(t.zone_2, false);
    EXPECT_FALSE(t.occupied(t.zone));

    // The sensors' own entries lie between those of the block, so the block's are picked out by
    // key.
    std::vector<LogParams> blocks;
    for (const LogEntry& e : log.entries())
        if (e.key == "log.infrastructure.block_occupancy") blocks.push_back(e.params);
    // An empty name is logged as it stands.
    EXPECT_EQ(blocks, (std::vector<LogParams>{{{"id", id}, {"name", ""}, {"state", "block.state.occupied"}},
                                              {{"id", id}, {"name", ""}, {"state", "block.state.free"}}}));
}

// One level on one sensor of a point-mode block, from a given flag.
TEST(SensorState, PointModeEntersAndLeavesByTheTrainsDirection) {
    enum Which { Start, End };
    struct Case {
        std::string name;
        bool occupied_before;
        Which sensor;
        bool raw;
        // No value is a direction that isn't known, while 0.0 is a known one that points neither
        // way; the last two cases show what that does.
        std::optional<double> direction;
        bool occupied_after;
    };
    // A train moving forwards enters at the start and leaves at the end. Its start sensor going
    // quiet means it is now between the two, so the block is kept; the end sensor going quiet
    // means it has passed, so the block is freed. Backwards the two swap roles, and with no known
    // direction a sensor may occupy the block but not free it.
    const std::vector<Case> cases = {
        {"unknown: active occupies", false, End, true, std::nullopt, true},
        {"unknown: inactive never frees", true, Start, false, std::nullopt, true},
        {"forwards: start active occupies", false, Start, true, 1.0, true},
        {"forwards: start inactive keeps it", true, Start, false, 1.0, true},
        {"forwards: end active changes nothing", false, End, true, 1.0, false},
        {"forwards: end inactive frees", true, End, false, 1.0, false},
        {"backwards: end active occupies", false, End, true, -1.0, true},
        {"backwards: end inactive keeps it", true, End, false, -1.0, true},
        {"backwards: start active changes nothing", false, Start, true, -1.0, false},
        {"backwards: start inactive frees", true, Start, false, -1.0, false},
        {"exactly 0: active is skipped", false, Start, true, 0.0, false},
        {"exactly 0: inactive frees", true, End, false, 0.0, false},
    };
    // The direction counts along the block, not along the pieces. The same table must therefore
    // hold for a reversed block, where start and end lie on the other pieces.
    for (bool reversed : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name + (reversed ? " (reversed block)" : ""));
            Layout t(reversed);
            ASSERT_TRUE(t.infra().derived.block_point_modes.at(t.point).enabled);
            ASSERT_EQ(t.infra().derived.block_point_modes.at(t.point).start_sensor, t.start);
            // Writes the flag directly, so the case starts from the flag alone, with no sensor
            // active and no level recorded.
            t.infra().blocks.get(t.point)->occupied = k.occupied_before;
            t.set(k.sensor == Start ? t.start : t.end, k.raw, k.direction);
            EXPECT_EQ(t.occupied(t.point), k.occupied_after);
        }
    }
}

TEST(SensorState, ASensorThatJoinedAfterThePointModeBuildHasNoSide) {
    Layout t;
    // Added without the layout's refresh, as the sensor commands do.
    Sensor late;
    late.address = SensorAddress{SensorBus::Zeno, 1, 1};
    late.from = t.l.at(t.b, 100);
    late.to = t.l.at(t.b, 120);
    late.block_id = t.point;
    // The sensor names the block, but the point-mode tables were built before it existed and list
    // it on neither side.
    const SensorID id = t.infra().sensors.add_entity(late).value();
    t.set(id, true);
    EXPECT_FALSE(t.occupied(t.point));
    // Not even a level is recorded for the block, so this sensor can't influence a later decision
    // about it either.
    EXPECT_EQ(t.infra().derived.block_sensor_occupancy.count(t.point), 0u);
}

TEST(TrainOccupancy, AFootprintHoldsTheBlockAndTheSensorsDecideWhenItLeaves) {
    Layout t;
    update_train_block_occupancy(t.infra(), t.reports, occupancy_log(), {t.zone});
    EXPECT_TRUE(t.occupied(t.zone));
    t.set(t.zone_1, true);
    // The sensor going quiet would free a zone block, but the footprint still covers it and wins.
    t.set(t.zone_1, false);
    EXPECT_TRUE(t.occupied(t.zone));
    t.set(t.zone_1, true);
    t.reports.lines.clear();

    LogWatch same;
    // The same set as in the call before: no block entered and none left, so there is nothing to
    // log or report.
    update_train_block_occupancy(t.infra(), t.reports, occupancy_log(), {t.zone});
    EXPECT_TRUE(same.keys().empty());
    EXPECT_TRUE(t.reports.lines.empty());

    // Left with its sensor still active: stays occupied, nothing sent.
    update_train_block_occupancy(t.infra(), t.reports, occupancy_log(), {});
    EXPECT_TRUE(t.occupied(t.zone));
    EXPECT_TRUE(t.reports.lines.empty());
    // The footprint has gone, so the last active sensor going quiet now frees the block.
    t.set(t.zone_1, false);
    EXPECT_FALSE(t.occupied(t.zone));
}

TEST(TrainOccupancy, ABlockClearedUnderAFootprintStaysFreeUntilItEntersAgain) {
    Layout t;
    update_train_block_occupancy(t.infra(), t.reports, occupancy_log(), {t.point, t.zone});
    set_block_occupied(t.infra(), t.reports, occupancy_log(), t.zone, false);
    // The set equals the previous one, so the zone counts as neither entered nor left, and
    // clearing it by hand is not undone.
    update_train_block_occupancy(t.infra(), t.reports, occupancy_log(), {t.point, t.zone});
    EXPECT_FALSE(t.occupied(t.zone));
    // Leaving the zone out once makes the next call see it as newly entered, which occupies it
    // again.
    update_train_block_occupancy(t.infra(), t.reports, occupancy_log(), {t.point});
    update_train_block_occupancy(t.infra(), t.reports, occupancy_log(), {t.point, t.zone});
    EXPECT_TRUE(t.occupied(t.zone));
}

TEST(TrainOccupancy, BlocksThatLeftComeBeforeThoseThatEnteredEachInAscendingId) {
    Layout t;
    const BlockID e = t.l.block("E", t.l.end(t.a, 0), t.l.end(t.a, 1));
    // E and F both cover a, so the two sets can be chosen freely without any sensor having a say
    // in these blocks.
    const BlockID f = t.l.block("F", t.l.end(t.a, 0), t.l.end(t.a, 1));
    update_train_block_occupancy(t.infra(), t.reports, occupancy_log(), {t.zone, f});
    t.reports.lines.clear();
    // With ids point 1, zone 2, e 3 and f 4 the reports come as 2, 4, 1, 3: first the blocks left,
    // then those entered. Sorting them together would give 1, 2, 3, 4.
    update_train_block_occupancy(t.infra(), t.reports, occupancy_log(), {t.point, e});
    EXPECT_EQ(t.reports.lines, (std::vector<std::string>{block_line(t.zone, false), block_line(f, false),
                                                         block_line(t.point, true), block_line(e, true)}));
}

// The direction of a hardware event comes from the train reserving the
// sensor's block, seen through what each end sensor does to the point-mode
// block: +1 enters at the start, -1 at the end, unknown at both.
TEST(SensorEvent, TheReservingTrainsSpeedGivesTheDirection) {
    enum Direction { Forwards, Backwards, Unknown };
    struct Case {
        std::string name;
        bool reversed_block;
        double speed;
        bool forward_direction;
        bool head_on_block;
        bool reserved;
        Direction expected;
    };
    // Three things can turn the direction round: a negative speed, a train facing against the path
    // and a block running against it. One of them gives backwards; the fifth case has two, which
    // cancel out to forwards. A speed of 0, a head outside the block or a missing reservation
    // leaves it unknown.
    const std::vector<Case> cases = {
        {"along the block, facing its end", false, 50, true, true, true, Forwards},
        {"along the block, backing", false, -50, true, true, true, Backwards},
        {"facing the other way", false, 50, false, true, true, Backwards},
        {"block against the path", true, 50, true, true, true, Backwards},
        {"block against the path, facing back", true, 50, false, true, true, Forwards},
        {"standing still", false, 0, true, true, true, Unknown},
        {"head outside the block", false, 50, true, false, true, Unknown},
        {"block not reserved", false, 50, true, true, false, Unknown},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        bool occupied[2];
        // Start and end are tried on a layout of their own, since the first event may already
        // occupy the block and hide what the second does.
        for (int which = 0; which < 2; ++which) {
            Layout t(k.reversed_block);
            // Abscissa 150 on b is inside Point; 50 on a is before it, where the head says nothing
            // about the direction within the block.
            const std::uint32_t train = t.l.train(k.head_on_block ? t.l.at(t.b, 150) : t.l.at(t.a, 50),
                                                  k.forward_direction);
            t.l.train_record(train).speed = k.speed;
            // A stopping train keeps its direction: only `speed` counts.
            t.l.train_record(train).target_speed = 0.0;
            if (k.reserved) t.infra().blocks.get(t.point)->reserved_by = train;
            apply_sensor_event(t.infra(), t.l.project().trains, t.reports, occupancy_log(),
                               t.event_for(which == 0 ? t.start : t.end, true));
            occupied[which] = t.occupied(t.point);
        }
        // Both sensors occupying means unknown, the start alone forwards. A block that neither
        // occupies would also end up as backwards here, which is why the next check requires at
        // least one.
        const Direction got = occupied[0] && occupied[1] ? Unknown : occupied[0] ? Forwards : Backwards;
        EXPECT_TRUE(occupied[0] || occupied[1]);
        EXPECT_EQ(got, k.expected);
    }
}

TEST(Reservation, ReportsOnlyAChange) {
    Layout t;
    // Of the five calls, the first and the fourth change something. Repeating a reservation,
    // naming a block that doesn't exist and giving back what is already free send no report.
    set_block_reservation(t.infra(), t.reports, occupancy_log(), t.zone, 7u);
    set_block_reservation(t.infra(), t.reports, occupancy_log(), t.zone, 7u);
    set_block_reservation(t.infra(), t.reports, occupancy_log(), BlockID(999), 7u);
    set_block_reservation(t.infra(), t.reports, occupancy_log(), t.zone, std::nullopt);
    set_block_reservation(t.infra(), t.reports, occupancy_log(), t.zone, std::nullopt);
    const std::string id = std::to_string(t.zone.value);
    EXPECT_EQ(t.reports.lines,
              (std::vector<std::string>{"block " + id + " free reserved_by=7", "block " + id + " free reserved_by=-"}));
}

TEST(Reservation, AGivenBackBlockKeepsWhatItsSensorsReport) {
    Layout t;
    const std::string id = std::to_string(t.zone.value);
    t.set(t.zone_1, true);
    set_block_reservation(t.infra(), t.reports, occupancy_log(), t.zone, 4u);
    set_block_reservation(t.infra(), t.reports, occupancy_log(), t.zone, std::nullopt);
    t.reports.lines.clear();
    LogWatch active;
    // The sensor is still active, so giving the block back finds it rightly occupied and changes
    // nothing, which also means no log entry and no report.
    release_block_occupancy(t.infra(), t.reports, occupancy_log(), t.zone);
    EXPECT_TRUE(t.occupied(t.zone));
    EXPECT_TRUE(active.keys().empty());
    EXPECT_TRUE(t.reports.lines.empty());

    // The sensors went quiet while a footprint held the block.
    update_train_block_occupancy(t.infra(), t.reports, occupancy_log(), {t.zone});
    // The footprint keeps the flag up although no sensor is active any more, so the flag and the
    // sensors now disagree.
    t.set(t.zone_1, false);
    t.reports.lines.clear();
    LogWatch quiet;
    // Giving the block back goes by the sensors alone: it is freed even though the last set of
    // footprints still contains it.
    release_block_occupancy(t.infra(), t.reports, occupancy_log(), t.zone);
    EXPECT_FALSE(t.occupied(t.zone));
    ASSERT_EQ(quiet.entries().size(), 1u);
    EXPECT_EQ(quiet.entries()[0].params,
              (LogParams{{"id", id}, {"name", "Zone"}, {"state", "block.state.free"}}));
    EXPECT_EQ(t.reports.lines, (std::vector<std::string>{block_line(t.zone, false)}));

    // A block whose sensors never reported is free.
    t.infra().blocks.get(t.point)->occupied = true;
    release_block_occupancy(t.infra(), t.reports, occupancy_log(), t.point);
    EXPECT_FALSE(t.occupied(t.point));
}

TEST(HardwareEventLoop, SimulationDropsOnlyTheHardwaresEvents) {
    struct Case {
        ExecutionMode mode;
        SensorEventSource source;
        bool applied;
    };
    // Both sources are tried in both modes, since just one of the four pairs is dropped and the
    // others show that neither the mode nor the source alone decides.
    for (const Case& k : {Case{ExecutionMode::Simulation, SensorEventSource::Hardware, false},
                          Case{ExecutionMode::Simulation, SensorEventSource::Simulated, true},
                          Case{ExecutionMode::Normal, SensorEventSource::Hardware, true},
                          Case{ExecutionMode::Normal, SensorEventSource::Simulated, true}}) {
        Layout t;
        t.l.project().mode = k.mode;
        SensorEvent e = t.event_for(t.zone_1, true);
        e.source = k.source;
        // Goes through the project and not the infrastructure, because the mode that decides on
        // dropping the event is kept there.
        handle_sensor_event(t.l.project(), e);
        EXPECT_EQ(t.infra().sensors.get(t.zone_1)->state, k.applied)
            << static_cast<int>(k.mode) << " " << static_cast<int>(k.source);
    }
}

TEST(HardwareEventLoop, AppliesTheEventsInTheOrderSent) {
    Layout t;
    // The events are made before the project is moved away below, since event_for reads the
    // addresses from it.
    const SensorEvent on = t.event_for(t.zone_1, true), off = t.event_for(t.zone_1, false);
    const SensorEvent other = t.event_for(t.zone_2, true);
    t.l.project().mode = ExecutionMode::Normal;  // hardware events count
    auto shared = std::make_shared<SharedProject>(std::move(t.l.project()));
    auto [sender, receiver] = sensor_event_channel();
    // The thread owns the receiver and gets its stop token from jthread. It is declared after the
    // channel and the project, so if a check below returns early it is stopped and joined before
    // they are destroyed.
    std::jthread loop([&, events = std::move(receiver)](std::stop_token stop) mutable {
        hardware_event_loop(std::move(events), shared, stop);
    });
    for (const SensorEvent& e : {on, other, off}) ASSERT_TRUE(sender.send(e));
    // Only the last of the three events leaves zone_1 inactive beside an
    // active zone_2.
    auto applied = [&] {
        // The look at both sensors happens in one go under the lock, so the loop can't apply an
        // event between the two reads.
        return shared->with([&](Project& p) {
            return p.infra.sensors.get(t.zone_2)->state && !p.infra.sensors.get(t.zone_1)->state;
        });
    };
    // Limits the wait, so that a loop which loses an event ends in failed checks below instead of
    // hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!applied() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    loop.request_stop();
    // Once joined, the loop can't change the project any more, and the checks below read its final
    // state.
    loop.join();
    auto p = shared->lock();
    EXPECT_FALSE(p->infra.sensors.get(t.zone_1)->state);
    EXPECT_TRUE(p->infra.sensors.get(t.zone_2)->state);
    // zone_1 went quiet last, but zone_2 is still active and holds the zone block.
    EXPECT_TRUE(p->infra.blocks.get(t.zone)->occupied);
}

}  // namespace
}  // namespace ferrovanta::occupancy_test
