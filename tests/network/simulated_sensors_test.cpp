// Sensors set from where the trains stand, in the Simulation mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logger/logger.h"
#include "network/simulated_sensors.h"
#include "support/small_layout.h"

namespace ferrovanta::simulated_sensors_test {
namespace {

using testing::SmallLayout;

class SensorReports : public NullEventListener {
public:
    std::vector<SensorID> order;
    void sensor_updated(const Sensor& s, const std::optional<std::vector<PathSegment>>&) override {
        order.push_back(s.id);
    }
};

bool active(SmallLayout& l, SensorID s) { return l.infra().sensors.get(s)->state; }

// a0 - a - b, 100 mm each; a train of a 100 mm locomotive and a 100 mm wagon
// that does not trigger, its head at 90 on b facing b's far end: the
// locomotive covers b 0..90 and a 90..100, the wagon the rest of a and
// a0 90..100.
TEST(SimulatedSensors, OnlyTriggeringVehiclesAreSeenAndTheHitIsTheRawLevel) {
    SmallLayout l;
    const TrackID a0 = l.straight(100), a = l.straight(100), b = l.straight(100);
    l.chain({a0, a, b});
    const LocomotiveID loco = l.locomotive(100);
    (void)l.train({LocomotiveVehicle{loco, false}, SmallLayout::wagon(100, false)}, l.at(b, 90));
    const SensorID under_loco = l.sensor(l.at(b, 40), l.at(b, 50));
    const SensorID under_wagon = l.sensor(l.at(a, 40), l.at(a, 50));
    const SensorID touching = l.sensor(l.at(a, 80), l.at(a, 90));
    const SensorID inverted_free = l.sensor(l.at(a0, 10), l.at(a0, 20));
    const SensorID inverted_covered = l.sensor(l.at(b, 60), l.at(b, 70));
    l.infra().sensors.get(inverted_free)->is_inverted = true;
    l.infra().sensors.get(inverted_covered)->is_inverted = true;
    l.project().mode = ExecutionMode::Simulation;
    SensorReports reports;
    l.project().listener = std::shared_ptr<EventListener>(&reports, [](EventListener*) {});

    simulate_sensors_from_trains(l.project());
    EXPECT_TRUE(active(l, under_loco));
    EXPECT_FALSE(active(l, under_wagon));
    EXPECT_TRUE(active(l, touching));
    EXPECT_TRUE(active(l, inverted_free));
    EXPECT_FALSE(active(l, inverted_covered));
    // Every sensor, in ascending id.
    EXPECT_EQ(reports.order,
              (std::vector<SensorID>{under_loco, under_wagon, touching, inverted_free, inverted_covered}));
    // The pass filled the footprint it needed.
    EXPECT_FALSE(l.train_record(0).footprint.empty());
}

TEST(SimulatedSensors, ATrainOnTheOtherPathOfTheSensorsTurnoutIsSeen) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::size_t, double>> trains;  // (path index, head abscissa)
        bool active;
    };
    const std::vector<Case> cases = {
        {"no train", {}, false},
        {"on the sensor's path, beyond it", {{0, 95}}, false},
        {"on the other path", {{1, 100}}, true},
        {"one on each", {{0, 95}, {1, 100}}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SmallLayout l;
        const TrackID t = l.turnout();
        const SensorID sensor = l.sensor(l.at(t, 10, 0), l.at(t, 20, 0));
        // The span search keeps off pieces of several paths; the index may
        // still hold a stretch of one path of a turnout.
        l.infra().derived.sensor_spans[sensor] = {PathSegment{t, l.path(t, 0), 10.0, 20.0}};
        // Short trains: a 2 mm locomotive each, standing on its own path
        // whatever the turnout is set to (the pass keeps a footprint that
        // still fits the head and the length).
        for (const auto& [path, head] : k.trains) {
            const std::uint32_t id = l.train({LocomotiveVehicle{l.locomotive(2), false}}, l.at(t, head, path));
            l.train_record(id).footprint = {TrackSpan{l.path(t, path), head - 2.0, head, 1.0, t}};
        }
        simulate_sensors_from_trains(l.project());
        EXPECT_EQ(active(l, sensor), k.active);
    }
}

TEST(SimulatedSensors, NormalModeChangesNothing) {
    SmallLayout l;
    const TrackID a = l.straight(100);
    (void)l.train({LocomotiveVehicle{l.locomotive(100), false}}, l.at(a, 90));
    const SensorID sensor = l.sensor(l.at(a, 40), l.at(a, 50));
    l.project().mode = ExecutionMode::Normal;
    SensorReports reports;
    l.project().listener = std::shared_ptr<EventListener>(&reports, [](EventListener*) {});
    auto last_log_id = [&l] {
        const auto log = l.project().log->history();
        return log.empty() ? 0 : log.back().id;
    };
    const std::uint64_t before = last_log_id();
    simulate_sensors_from_trains(l.project());
    EXPECT_FALSE(active(l, sensor));
    EXPECT_TRUE(reports.order.empty());
    EXPECT_EQ(last_log_id(), before);
    EXPECT_TRUE(l.train_record(0).footprint.empty());
}

}  // namespace
}  // namespace ferrovanta::simulated_sensors_test
