/*
 * Feeds sensor events into handle_sensor_event and checks how they correct the computed position
 * of a train, and checks that hardware_event_loop comes to its end. An event carries an address,
 * which leads to the sensor, from there to its blocks, and through a block's reservation to the
 * train. A correction moves the head, records the passage, rebuilds the footprint, frees blocks
 * and publishes the train. The fixture therefore needs the reservation, the Auto mode and a train
 * in motion to be in place before an event is fired.
 */
#include <gtest/gtest.h>

#include <thread>

#include "execution/execution.h"
#include "project/project.h"
#include "project/shared_project.h"
#include "support/report_recorder.h"
#include "support/small_layout.h"

namespace ferrovanta::hardware_event_loop_test {
namespace {

using testing::ReportRecorder;
using testing::SmallLayout;

// a - b - c, 300 mm each, a block over each; the sensor S at 100..110 of b
// in block "B". The train, in Auto mode, reserves B and runs towards c.
class Correction : public ::testing::Test {
protected:
    Correction() {
        a_ = l_.straight(300);
        b_ = l_.straight(300);
        c_ = l_.straight(300);
        l_.chain({a_, b_, c_});
        block_a_ = l_.block("A", l_.end(a_, 0), l_.end(a_, 1));
        block_b_ = l_.block("B", l_.end(b_, 0), l_.end(b_, 1));
        block_c_ = l_.block("C", l_.end(c_, 0), l_.end(c_, 1));
        sensor_ = l_.sensor(l_.at(b_, 100.0), l_.at(b_, 110.0), block_b_);
        loco_ = l_.locomotive(20.0);
        train_ = l_.train({LocomotiveVehicle{loco_, false}}, l_.at(b_, 70.0));
        train().speed = train().target_speed = 50.0;
        // Starts as lost so that a correction has something to clear.
        train().position_lost = true;
        // This reservation is the only link from the sensor to the train; the train is not
        // searched for by its position.
        l_.infra().blocks.get(block_b_)->reserved_by = train_;
        project().interaction_mode = InteractionMode::Auto;
        project().mode = ExecutionMode::Normal;
        project().listener = reports_.listener();
        project().log = log_;
    }

    Project& project() { return l_.project(); }
    Train& train() { return l_.train_record(train_); }
    void fire(bool state) {
        // The event is built from the sensor's own address, as the hardware knows nothing of
        // sensor ids.
        const SensorAddress& a = l_.infra().sensors.get(sensor_)->address;
        handle_sensor_event(project(),
                            SensorEvent{state, SensorEventSource::Hardware, static_cast<std::uint8_t>(a.bus), a.first, a.second});
    }
    // Fires S off and on again; whether that moved the train's head.
    bool corrects_again() {
        // 50 is not a place to which any correction in the calling test leads, so a changed
        // position can only come from the event.
        train().position = l_.at(b_, 50.0);
        fire(false);
        fire(true);
        return train().position != l_.at(b_, 50.0);
    }
    // Drains the reports, so each call counts only what was published since the one before.
    int publishes() {
        const auto paths = reports_.paths();
        reports_.clear();
        return static_cast<int>(std::count(paths.begin(), paths.end(), "trains.entities." + std::to_string(train_)));
    }

    SmallLayout l_;
    TrackID a_, b_, c_;
    BlockID block_a_, block_b_, block_c_;
    SensorID sensor_;
    LocomotiveID loco_;
    std::uint32_t train_ = 0;
    ReportRecorder reports_;
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

TEST_F(Correction, PutsTheFirstTriggeringVehicleOntoTheSensorsEntryEnd) {
    struct Case {
        const char* name;
        std::vector<Vehicle> composition;
        double target_speed;
        NetworkPosition head;
        NetworkPosition corrected;
    };
    // The head is placed so that the triggering vehicle's end meets the sensor. With an 80 mm
    // wagon in front, the locomotive's front at 100 puts the head at 180. When backing, the sensor
    // is entered at its far end, 110, by the rear of the 20 mm locomotive, so the head belongs at
    // 130.
    const Case cases[] = {
        {"locomotive leading, 30 mm behind", {LocomotiveVehicle{loco_, false}}, 50.0, l_.at(b_, 70.0),
         l_.at(b_, 100.0)},
        {"head computed beyond the sensor", {LocomotiveVehicle{loco_, false}}, 50.0, l_.at(b_, 150.0),
         l_.at(b_, 100.0)},
        {"found on the next track", {LocomotiveVehicle{loco_, false}}, 50.0, l_.at(a_, 280.0), l_.at(b_, 100.0)},
        {"a leading wagon that does not trigger",
         {SmallLayout::wagon(80.0), LocomotiveVehicle{loco_, false}}, 50.0, l_.at(b_, 70.0), l_.at(b_, 180.0)},
        {"backing: the last triggering vehicle enters at the far end",
         {LocomotiveVehicle{loco_, false}, SmallLayout::wagon(80.0)}, -50.0, l_.at(b_, 200.0), l_.at(b_, 130.0)},
        {"nothing triggers: the head itself", {SmallLayout::wagon(80.0)}, 50.0, l_.at(b_, 70.0), l_.at(b_, 100.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Train& t = train();
        t.composition = c.composition;
        t.speed = t.target_speed = c.target_speed;
        t.position = c.head;
        t.forward_direction = true;
        t.position_lost = true;
        // A passage left by the previous case would make the next event look like the same
        // passage, and no correction would follow.
        t.sensor_passages.clear();
        t.footprint.clear();
        fire(false);
        // Drops whatever the release caused, so the count at the end covers the triggering event
        // alone.
        reports_.clear();
        fire(true);
        EXPECT_EQ(t.position, c.corrected);
        EXPECT_TRUE(t.forward_direction);
        EXPECT_FALSE(t.position_lost);
        EXPECT_FALSE(t.footprint.empty());
        EXPECT_EQ(t.sensor_passages.back().sensor, sensor_);
        // The direction of the passage comes from the sign of the target speed; forward_direction
        // stays true even while the train backs.
        EXPECT_EQ(t.sensor_passages.back().forwards, c.target_speed > 0.0);
        EXPECT_EQ(publishes(), 1);
    }
}

TEST_F(Correction, UsesEachPassageOnce) {
    fire(true);
    ASSERT_EQ(train().position, l_.at(b_, 100.0));
    // Tolerance: 2 × 20 mm + 100 mm.
    train().distance_travelled += 140.0;
    // The limit itself still belongs to the old passage: after exactly 140 mm nothing is
    // corrected, while the 140.5 mm further down are enough.
    EXPECT_FALSE(corrects_again());
    // Backing over it is another passage.
    train().target_speed = -50.0;
    EXPECT_TRUE(corrects_again());
    train().target_speed = 50.0;
    train().distance_travelled += 1.0;
    EXPECT_TRUE(corrects_again());  // the old forward passage was forgotten with the new one
    train().distance_travelled += 140.5;
    EXPECT_TRUE(corrects_again());
    // A new passage over the same sensor replaces the old one, so the list does not grow with each
    // lap.
    EXPECT_EQ(train().sensor_passages.size(), 1u);
}

TEST_F(Correction, CorrectsOncePerEventWhateverTheBlocksItIsFoundBy) {
    l_.infra().blocks.get(block_a_)->reserved_by = train_;
    // The sensor is listed three times, twice under A and once under B, and the train holds both
    // blocks. Handling each entry would publish it several times.
    l_.infra().derived.sensor_block_sides[sensor_] = {{block_a_, BlockSide::End}, {block_a_, BlockSide::End},
                                                      {block_b_, BlockSide::Start}};
    fire(true);
    EXPECT_EQ(publishes(), 1);
    EXPECT_EQ(train().sensor_passages.size(), 1u);
}

TEST_F(Correction, OnlyAnActiveSensorInAutoModeMovesATrain) {
    const NetworkPosition head = train().position;
    fire(false);
    EXPECT_EQ(train().position, head);
    for (InteractionMode mode : {InteractionMode::Edit, InteractionMode::Manual}) {
        project().interaction_mode = mode;
        fire(true);
        // The state of the sensor is recorded in these modes too; only the correction is held
        // back.
        EXPECT_TRUE(l_.infra().sensors.get(sensor_)->state);
        EXPECT_EQ(train().position, head);
        fire(false);
    }
    // A block without a reservation, or one for a train that is gone.
    project().interaction_mode = InteractionMode::Auto;
    // No train has the id 7, so the lookup finds nothing and the event must leave the real train
    // alone.
    l_.infra().blocks.get(block_b_)->reserved_by = 7;
    fire(true);
    EXPECT_EQ(train().position, head);
}

TEST_F(Correction, FreesTheReservedBlocksTheTrainHasLeft) {
    // A and C reserved by the train and occupied; B, through which it is
    // found, stays occupied whatever its footprint says.
    for (BlockID b : {block_a_, block_c_}) {
        Block& block = *l_.infra().blocks.get(b);
        block.reserved_by = train_;
        block.occupied = true;
    }
    l_.infra().blocks.get(block_b_)->occupied = true;
    // The correction takes the head from a to 100 on b, so the 20 mm train covers 80 to 100 there
    // and has left A, and it does not reach C.
    train().position = l_.at(a_, 290.0);
    fire(true);
    ASSERT_EQ(train().position, l_.at(b_, 100.0));
    EXPECT_FALSE(l_.infra().blocks.get(block_a_)->occupied);
    EXPECT_FALSE(l_.infra().blocks.get(block_c_)->occupied);
    EXPECT_TRUE(l_.infra().blocks.get(block_b_)->occupied);
    // Freeing a block ends its occupancy only; the reservation stays with the train.
    EXPECT_EQ(l_.infra().blocks.get(block_a_)->reserved_by, train_);
    std::vector<std::string> freed;
    for (LogEntry e : log_->history()) {
        if (e.key == "log.infrastructure.block_occupancy") freed.push_back(e.params["name"] + " " + e.params["state"]);
    }
    EXPECT_EQ(freed, (std::vector<std::string>{"A block.state.free", "C block.state.free"}));
}

TEST(HardwareEventLoopThread, EndsWhenEverySenderIsGone) {
    auto shared = std::make_shared<SharedProject>();
    auto [sender, receiver] = sensor_event_channel();
    std::thread loop([&shared, events = std::move(receiver)]() mutable {
        hardware_event_loop(std::move(events), shared, {});
    });
    // Holding the senders in optionals lets the test destroy each one at a chosen moment, since
    // the loop can end only after the last is gone.
    std::optional<SensorEventSender> first(std::move(sender));
    std::optional<SensorEventSender> second(*first);
    ASSERT_TRUE(second->send(SensorEvent{}));  // no sensor has that address
    first.reset();
    second.reset();
    loop.join();  // no stop was asked for
    // The thread's lambda refers to the pointer instead of owning a copy, so a count of 1 shows
    // that the loop has let go of its own.
    EXPECT_EQ(shared.use_count(), 1);
}

}  // namespace
}  // namespace ferrovanta::hardware_event_loop_test
