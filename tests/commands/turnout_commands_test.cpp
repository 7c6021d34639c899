// What the turnout commands leave for the execution step (the orders, their
// roles in order, in both execution modes), and the console's turnout
// command through the main-thread bridge.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_setup/main_thread_bridge.h"
#include "commands/turnouts.h"
#include "project/history.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "shell/fake_shell.h"
#include "shell/native_texts.h"
#include "support/serve_main_thread.h"
#include "support/small_layout.h"

namespace ferrovanta::turnout_commands_test {
namespace {

using testing::SmallLayout;

// The id follows from the order of the calls, not from the role. Each motor starts as "Straight",
// so a case that reads "Straight" afterwards shows the motor wasn't thrown at once.
ActuatorID add_motor(SmallLayout& l, TrackID track, const std::string& role) {
    Actuator motor;
    motor.track_id = track;
    motor.role = role;
    motor.label = role;
    motor.state = "Straight";
    return l.infra().actuators.add_entity(std::move(motor)).value();
}

// A double slip whose M2 motor has the lower id, so an order that followed
// the actuators' ids would put M2 first; a turnout, a three-way turnout and
// a straight beside it.
constexpr ActuatorID kM2{0}, kM1{1}, kMotor{2}, kThreeWayMotor{3};

// Ids are handed out in the order of adding, so reordering these calls breaks the constants above;
// the checks in the constructor report it.
struct Layout {
    Layout() {
        slip = l.piece(Vendor::Fleischmann, "22246");
        EXPECT_EQ(add_motor(l, slip, "M2"), kM2);
        EXPECT_EQ(add_motor(l, slip, "M1"), kM1);
        // No add_motor here: kMotor is the actuator that turnout() itself adds, and the check for
        // id 3 below fails if it adds none or more than one.
        turnout = l.turnout();
        three_way = l.piece(Vendor::Fleischmann, "22247");
        EXPECT_EQ(add_motor(l, three_way, "Motor"), kThreeWayMotor);
        // Paths count from 0, so 2 is the third and last one; asking for the next must wrap round
        // to 0.
        l.set_active_path(three_way, 2);
        straight = l.straight(100);
    }
    SmallLayout l;
    TrackID slip, turnout, three_way, straight;
    ActuatorID m1 = kM1, m2 = kM2, motor = kMotor;
};

struct Case {
    std::string name;
    ExecutionMode mode;
    std::function<Result<void>(const SharedLocale&, Project&, const Layout&)> command;
    std::vector<ExecutionCommand> orders;
    // The motors' positions right after the command (set at once or not).
    std::string m1_state, m2_state, motor_state;
};

TEST(TurnoutOrders, WhatEachCommandQueuesAndSetsAtOnce) {
    using E = ExecutionMode;
    // For the slip's path 1 the order for M1 (id 1) must come before the one for M2 (id 0). A path
    // command only queues: M2 is ordered to "Thrown" yet still reads "Straight" afterwards.
    // Switching a motor directly sets it at once, and only Normal mode adds an order.
    const std::vector<Case> cases = {
        {"a slip path queues its motors by role, in Simulation", E::Simulation,
         [](auto& locale, Project& p, const Layout& k) { return activate_track_path(locale, p, k.slip, 1); },
         {SwitchActuator{kM1, "Straight"}, SwitchActuator{kM2, "Thrown"}}, "Straight", "Straight",
         "Straight"},
        {"the same in Normal mode", E::Normal,
         [](auto& locale, Project& p, const Layout& k) { return activate_track_path(locale, p, k.slip, 2); },
         {SwitchActuator{kM1, "Thrown"}, SwitchActuator{kM2, "Thrown"}}, "Straight", "Straight",
         "Straight"},
        {"the next path of a three-way set to its third is the first", E::Simulation,
         [](auto& locale, Project& p, const Layout& k) { return activate_track_next_path(locale, p, k.three_way); },
         {SwitchActuator{kThreeWayMotor, "Straight"}}, "Straight", "Straight", "Straight"},
        {"a path without motors queues nothing", E::Normal,
         [](auto& locale, Project& p, const Layout& k) { return activate_track_next_path(locale, p, k.straight); },
         {}, "Straight", "Straight", "Straight"},
        {"switching a motor in Simulation sets it and queues nothing", E::Simulation,
         [](auto& locale, Project& p, const Layout& k) { return switch_actuator_state(locale, p, k.motor, "Thrown"); },
         {}, "Straight", "Straight", "Thrown"},
        {"switching a motor in Normal mode sets it and queues one order", E::Normal,
         [](auto& locale, Project& p, const Layout& k) { return switch_actuator_state(locale, p, k.motor, "Thrown"); },
         {SwitchActuator{kMotor, "Thrown"}}, "Straight", "Straight", "Thrown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh layout for each case, so the queue, the motor states and the dirty flag of one
        // case can't reach the next.
        Layout k;
        Project& p = k.l.project();
        p.mode = c.mode;
        p.interaction_mode = InteractionMode::Manual;
        const SharedLocale locale;
        ASSERT_TRUE(c.command(locale, p, k));
        EXPECT_EQ(p.pending_commands, c.orders);
        EXPECT_EQ(p.infra.actuators.get(k.m1)->state, c.m1_state);
        EXPECT_EQ(p.infra.actuators.get(k.m2)->state, c.m2_state);
        EXPECT_EQ(p.infra.actuators.get(k.motor)->state, c.motor_state);
        // Holds for the straight too, where no order is queued and no motor moves.
        EXPECT_TRUE(p.dirty);
    }
}

TEST(TurnoutOrders, ARefusedPathQueuesNothing) {
    Layout k;
    Project& p = k.l.project();
    p.mode = ExecutionMode::Normal;
    (void)p.infra.actuators.remove_entity(k.m2);
    const SharedLocale locale;
    // Path 1 needs both motors, and M1, which comes first, is still there. The empty queue below
    // shows that its order isn't left behind when M2 can't be found.
    auto refused = activate_track_path(locale, p, k.slip, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "No actuator found for role 'M2' on track TrackID(" + std::to_string(k.slip.value) + ")");
    EXPECT_TRUE(p.pending_commands.empty());
    // The history entry stays after the refusal, while the project isn't marked dirty.
    EXPECT_EQ(top_label(p.undo_stack), "history.switch_turnout");
    EXPECT_FALSE(p.dirty);
}

TEST(ConsoleTurnout, SwitchesAKnownActuatorAndRefusesAnUnknownOne) {
    Layout k;
    // Both ids are read now because the project is moved out of k.l further down; from then on
    // only the shared one counts. k.motor is a plain id and stays usable.
    const TrackID turnout = k.turnout;
    const PathID diverging = k.l.path(turnout, 1);
    FakeShell shell;
    auto shared = std::make_shared<SharedProject>(std::move(k.l.project()));
    shell.states().manage(shared);
    shell.states().manage(std::make_shared<SharedLocale>());
    Services services;
    ShellMainThreadBridge bridge(shell, services);

    ASSERT_TRUE(testing::call_from_worker(shell, [&] { return bridge.request_switch_actuator(k.motor.value, "Thrown"); }));
    {
        // The block ends the guard's life before the next request, which has to reach the same
        // project.
        auto p = shared->lock();
        EXPECT_EQ(p->infra.actuators.get(k.motor)->state, "Thrown");
        EXPECT_EQ(p->infra.tracks.get(turnout)->active_path_id, diverging);
        EXPECT_EQ(top_label(p->undo_stack), "history.switch_actuator");
        EXPECT_EQ(p->undo_stack.size(), 1u);
        EXPECT_TRUE(p->dirty);
    }

    auto unknown = testing::call_from_worker(shell, [&] { return bridge.request_switch_actuator(999, "Thrown"); });
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Actuator not found");
    auto p = shared->lock();
    // Still the one entry from the first request: an unknown actuator is refused without adding to
    // the history, unlike the refused path above.
    EXPECT_EQ(p->undo_stack.size(), 1u);
    EXPECT_TRUE(p->pending_commands.empty());
}

}  // namespace
}  // namespace ferrovanta::turnout_commands_test
