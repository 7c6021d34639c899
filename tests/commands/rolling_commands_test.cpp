// What the locomotive and train commands leave for the execution step and in
// the trains, on the line of three blocks in the test's own process: the
// pending orders in both execution modes, the running state the speed and
// status commands set, and what taking a train off the network lets go of.
#include "commands/rolling.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "app_setup/main_thread_bridge.h"
#include "network/occupancy.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "shell/fake_shell.h"
#include "supervisor/supervisor.h"
#include "support/rolling_layout.h"
#include "support/serve_main_thread.h"

namespace ferrovanta::rolling_commands_test {
namespace {

using testing::RollingLayout;

struct SpeedCase {
    std::string name;
    ExecutionMode mode;
    InteractionMode interaction;
    std::function<LocomotiveID(const RollingLayout&)> locomotive;
    double speed;
    std::vector<ExecutionCommand> orders;
    double target;
    TrainStatus::Kind status;
};

TEST(LocomotiveSpeed, OrdersTargetsAndStatuses) {
    using E = ExecutionMode;
    using I = InteractionMode;
    using K = TrainStatus::Kind;
    auto loco0 = [](const RollingLayout& k) { return k.loco0; };
    auto loco2 = [](const RollingLayout& k) { return k.loco2; };
    auto loco3 = [](const RollingLayout& k) { return k.loco3; };
    const std::vector<SpeedCase> cases = {
        {"a stopped train starts, with an order in Normal", E::Normal, I::Manual, loco0, 50,
         {SetTrainSpeed{0, 50}}, 50, K::Running},
        {"in Simulation nothing is ordered", E::Simulation, I::Manual, loco0, -40, {}, -40, K::Running},
        {"the second locomotive drives its whole train", E::Normal, I::Auto, loco2, 30, {SetTrainSpeed{1, 30}}, 30,
         K::Running},
        {"stopping while editing is ordered too", E::Normal, I::Edit, loco0, 0, {SetTrainSpeed{0, 0}}, 0,
         K::Stopped},
        // The user drives an off-network train by hand; it only stores the target.
        {"an off-network train keeps its status", E::Normal, I::Manual, loco3, 20, {SetTrainSpeed{2, 20}}, 20,
         K::OffNetwork},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        RollingLayout k;
        Project& p = k.l.project();
        p.mode = c.mode;
        p.interaction_mode = c.interaction;
        const LocomotiveID id = c.locomotive(k);
        ASSERT_TRUE(apply_locomotive_speed(p, id, c.speed));
        EXPECT_EQ(p.pending_commands, c.orders);
        const Train& train = *train_of_locomotive(p.trains, id);
        EXPECT_EQ(train.target_speed, c.target);
        EXPECT_EQ(train.status.kind, c.status);
        EXPECT_FALSE(p.dirty);
        EXPECT_TRUE(p.undo_stack.empty());
    }
}

TEST(LocomotiveSpeed, RefusalsOrderNothing) {
    RollingLayout k;
    Project& p = k.l.project();
    p.mode = ExecutionMode::Normal;
    EXPECT_EQ(apply_locomotive_speed(p, k.loco0, 50).error(),
              "Locomotives can only be stopped while editing the layout");
    p.interaction_mode = InteractionMode::Manual;
    EXPECT_EQ(apply_locomotive_speed(p, LocomotiveID(9), 50).error(), "Locomotive not found");
    EXPECT_EQ(apply_locomotive_speed(p, k.loco0, std::numeric_limits<double>::infinity()).error(),
              "Locomotive speed must be a finite number");
    EXPECT_TRUE(p.pending_commands.empty());
    EXPECT_EQ(p.trains.get(k.train0)->target_speed, 0.0);
}

TEST(LocomotiveStatus, DerailingStopsAndReRailingPullsTheHeadIn) {
    RollingLayout k;
    Project& p = k.l.project();
    p.mode = ExecutionMode::Normal;
    Train& train = *p.trains.get(k.train0);
    train.speed = 40;
    train.target_speed = 40;
    train.position.abscissa = 215;  // 5 mm from the end of its path
    set_locomotive_status_body(p, k.loco0, TrainStatus::derailed("Turnout misaligned"));
    EXPECT_EQ(train.status, TrainStatus::derailed("Turnout misaligned"));
    EXPECT_EQ(train.speed, 0.0);
    EXPECT_EQ(train.target_speed, 0.0);
    set_locomotive_status_body(p, k.loco0, TrainStatus::stopped());
    EXPECT_EQ(train.status.kind, TrainStatus::Kind::Stopped);
    EXPECT_LE(train.position.abscissa, 200.0);
    EXPECT_TRUE(p.pending_commands.empty());
    EXPECT_FALSE(p.dirty);
}

// Off the network the train can neither travel nor hold blocks: its travel,
// its queued requests and its reservations go, and a block whose own sensor
// still sees something stays occupied.
TEST(LocomotiveStatus, OffNetworkLetsGoOfTravelRequestsAndBlocks) {
    RollingLayout k;
    Project& p = k.l.project();
    p.interaction_mode = InteractionMode::Auto;
    Travel travel;
    travel.id = TravelID(1);
    travel.from = BlockEnd{k.west_block, BlockSide::End};
    travel.to = BlockEnd{k.middle_block, BlockSide::End};
    p.supervisor.active_travels[k.train0] = travel;
    TravelRequest request;
    request.id = TravelRequestID(5);
    request.locomotive_id = k.train0;
    p.supervisor.request_queue.push_back(request);
    p.infra.blocks.get(k.middle_block)->reserved_by = k.train0;
    // A sensor of Middle sees a wagon left behind.
    set_sensor_state(p.infra, *p.listener, *p.log, k.sensors[2], true, false, 0.0);

    set_locomotive_status_body(p, k.loco0, TrainStatus::off_network());
    EXPECT_TRUE(p.supervisor.active_travels.empty());
    EXPECT_TRUE(p.supervisor.request_queue.empty());
    const Block& west = *p.infra.blocks.get(k.west_block);
    const Block& middle = *p.infra.blocks.get(k.middle_block);
    EXPECT_EQ(west.reserved_by, std::nullopt);
    EXPECT_FALSE(west.occupied);
    EXPECT_EQ(middle.reserved_by, std::nullopt);
    EXPECT_TRUE(middle.occupied);
    // The other train keeps its block.
    EXPECT_EQ(p.infra.blocks.get(k.east_block)->reserved_by, k.train1);
}

// Functions are ordered in every mode; the execution step decides whether the
// station hears them.
TEST(LocomotiveFunctions, OrdersInBothModesAndTheActiveSet) {
    for (ExecutionMode mode : {ExecutionMode::Normal, ExecutionMode::Simulation}) {
        SCOPED_TRACE(mode == ExecutionMode::Normal ? "Normal" : "Simulation");
        RollingLayout k;
        Project& p = k.l.project();
        p.mode = mode;
        ASSERT_TRUE(switch_locomotive_function(p, k.loco0, 3, true));
        ASSERT_TRUE(switch_locomotive_function(p, k.loco0, 0, true));
        ASSERT_TRUE(switch_locomotive_function(p, k.loco0, 3, false));
        // Off also for a function that was never on.
        ASSERT_TRUE(switch_locomotive_function(p, k.loco0, 7, false));
        EXPECT_EQ(p.locomotives.get(k.loco0)->active_functions, (std::set<std::uint8_t>{0}));
        EXPECT_EQ(p.pending_commands, (std::vector<ExecutionCommand>{
                                          SetLocomotiveFunction{k.loco0, 3, FunctionValue::On},
                                          SetLocomotiveFunction{k.loco0, 0, FunctionValue::On},
                                          SetLocomotiveFunction{k.loco0, 3, FunctionValue::Off},
                                          SetLocomotiveFunction{k.loco0, 7, FunctionValue::Off},
                                      }));
        EXPECT_TRUE(p.dirty);
        EXPECT_TRUE(p.undo_stack.empty());
    }
    RollingLayout k;
    Project& p = k.l.project();
    EXPECT_EQ(switch_locomotive_function(p, LocomotiveID(9), 1, true).error(),
              "Locomotive with ID LocomotiveID(9) not found");
    EXPECT_TRUE(p.pending_commands.empty());
    EXPECT_FALSE(p.dirty);
}

// The console's function command runs the body on the main thread.
TEST(LocomotiveFunctions, FromTheConsoleThroughTheMainThread) {
    class ThreadListener final : public NullEventListener {
    public:
        void locomotive_updated(const LocomotiveView&) override { threads.push_back(std::this_thread::get_id()); }
        std::vector<std::thread::id> threads;
    };
    RollingLayout k;
    auto listener = std::make_shared<ThreadListener>();
    k.l.project().listener = listener;
    FakeShell shell;
    auto shared = std::make_shared<SharedProject>(std::move(k.l.project()));
    shell.states().manage(shared);
    Services services;
    ShellMainThreadBridge bridge(shell, services);
    ASSERT_TRUE(testing::call_from_worker(shell, [&] { return bridge.request_locomotive_function(0, 4, true); }));
    EXPECT_EQ(listener->threads, (std::vector<std::thread::id>{std::this_thread::get_id()}));
    auto unknown = testing::call_from_worker(shell, [&] { return bridge.request_locomotive_function(9, 4, true); });
    EXPECT_EQ(unknown.error(), "Locomotive with ID LocomotiveID(9) not found");
    auto p = shared->lock();
    EXPECT_EQ(p->locomotives.get(LocomotiveID(0))->active_functions, (std::set<std::uint8_t>{4}));
    EXPECT_EQ(p->pending_commands.size(), 1u);
    EXPECT_TRUE(p->dirty);
}

// Locomotives with default lengths and a train that names a locomotive the
// project lacks.
TEST(LocomotiveRecords, DefaultLengthsByModelAndScale) {
    EXPECT_DOUBLE_EQ(default_locomotive_length_mm(VehicleRepresentation::with_color("#fff"), Scale::HO), 20000.0 / 87);
    EXPECT_DOUBLE_EQ(default_locomotive_length_mm(VehicleRepresentation::with_model("EAD-X"), Scale::HO),
                     21200.0 / 87);
    EXPECT_DOUBLE_EQ(default_locomotive_length_mm(VehicleRepresentation::with_model("141-R"), Scale::N), 150.8125);
    EXPECT_DOUBLE_EQ(default_locomotive_length_mm(VehicleRepresentation::with_model("bb67000"), Scale::Z),
                     20000.0 / 220);
}

TEST(TrainComposition, DroppedLocomotivesOfAnOffNetworkTrainAndTheirIds) {
    RollingLayout k;
    Project& p = k.l.project();
    // Train 2 holds loco 3 and, from a hand-made file, loco 8 that has no record.
    Train& off = *p.trains.get(k.train2);
    off.composition.push_back(LocomotiveVehicle{LocomotiveID(8)});
    off.composition.push_back(LocomotiveVehicle{k.loco0});
    (void)p.trains.remove_entity(k.train0);
    const std::uint32_t next = p.trains.next_id();
    SharedProject shared(std::move(p));
    ASSERT_TRUE(set_train_composition(shared, k.train2, {LocomotiveVehicle{k.loco3}}));
    shared.with([&](Project& q) {
        // Loco 0 takes its own id, free again, and the counter stays; loco 8 is left out.
        const Train* dropped = q.trains.get(k.loco0.value);
        ASSERT_NE(dropped, nullptr);
        EXPECT_EQ(dropped->composition, (std::vector<Vehicle>{LocomotiveVehicle{k.loco0}}));
        EXPECT_EQ(dropped->status.kind, TrainStatus::Kind::OffNetwork);
        EXPECT_EQ(dropped->name, "Loco 1");
        EXPECT_EQ(q.trains.size(), 3u);
        EXPECT_EQ(q.trains.next_id(), next);
        EXPECT_TRUE(q.dirty);
    });
}

}  // namespace
}  // namespace ferrovanta::rolling_commands_test
