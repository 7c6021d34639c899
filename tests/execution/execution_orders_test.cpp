/*
 * Checks how orders for trains, turnouts and functions become timed hardware actions, and how
 * those reach the station. The Orders fixture applies orders to a small layout, which changes the
 * model at once and, in Normal mode, fills the schedule in its loop state; send_due then passes on
 * what the hand-moved clock has made due. Turnout pulses run one after another, and a train that
 * starts or reverses waits behind them. The tests without the fixture check the speed codes, the
 * actuator outputs and the sending of a single action.
 */
#include "execution/execution_orders.h"

#include <gtest/gtest.h>

#include "project/project.h"
#include "support/manual_clock.h"
#include "support/recording_station.h"
#include "support/small_layout.h"

namespace ferrovanta::execution_orders_test {
namespace {

using namespace std::chrono_literals;
using testing::FixedStation;
using testing::ManualClock;
using testing::SmallLayout;

// Step 0 gives code 0 in each mode listed. For 14 and 128 steps the code is the step plus one,
// with too high a step held at the top code: 200 gives 15 and 127. For 28 steps, add 3, halve, and
// put the remainder in bit 4: step 2 gives 5, so 2 with the bit set, 0x12; step 27 gives 30, so
// 0x0F. Other step counts pass the step through unchanged.
TEST(EncodeSpeedStep, FollowsEachSpeedStepMode) {
    struct Case {
        std::uint8_t step;
        std::uint16_t speed_steps;
        std::uint8_t code;
    };
    const Case cases[] = {
        {0, 14, 0},   {0, 28, 0},     {0, 128, 0},    {0, 27, 0},     {1, 14, 2},     {14, 14, 15},
        {200, 14, 15}, {1, 28, 0x02}, {2, 28, 0x12},  {3, 28, 0x03},  {27, 28, 0x0F}, {28, 28, 0x1F},
        {1, 128, 2},  {126, 128, 127}, {200, 128, 127}, {5, 27, 5},  {5, 0, 5},      {255, 1000, 255},
    };
    for (const Case& c : cases) {
        // The cast makes the step print as a number; a std::uint8_t would print as a character.
        EXPECT_EQ(encode_speed_step(c.step, c.speed_steps), c.code) << int(c.step) << " in " << c.speed_steps;
    }
}

// An entry in the mapping wins over the built-in meaning of a name. Inversion acts on Binary
// actuators only and works on zero or not zero: a mapped 7 becomes 0, and a mapped 0 becomes 1.
TEST(ActuatorOutput, MapsNamesByKindMappingAndInversion) {
    struct Case {
        ActuatorKind kind;
        bool inverted;
        std::map<std::string, std::uint32_t> mapping;
        std::string position;
        std::uint32_t output;
    };
    using K = ActuatorKind;
    // Without a mapping entry, a Discrete or Mapping position is read as a decimal number of 32
    // bits with an optional plus sign. Anything else gives output 0: a minus sign, trailing
    // letters, no digits, or 4294967296, one above the largest value.
    const Case cases[] = {
        {K::Binary, false, {}, "Straight", 0},
        {K::Binary, false, {}, "Thrown", 1},
        {K::Binary, true, {}, "Straight", 1},
        {K::Binary, true, {}, "Thrown", 0},
        {K::Binary, false, {{"Left", 7}}, "Left", 7},
        {K::Binary, true, {{"Left", 7}}, "Left", 0},
        {K::Binary, true, {{"Left", 0}}, "Left", 1},
        {K::Discrete, false, {}, "3", 3},
        {K::Discrete, false, {}, "+3", 3},
        {K::Discrete, true, {}, "3", 3},
        {K::Discrete, false, {{"3", 9}}, "3", 9},
        {K::Discrete, true, {{"Left", 0}}, "Left", 0},
        {K::Discrete, false, {}, "4294967295", 4294967295u},
        {K::Discrete, false, {}, "4294967296", 0},
        {K::Discrete, false, {}, "-3", 0},
        {K::Discrete, false, {}, "3a", 0},
        {K::Discrete, false, {}, "Straight", 0},
        {K::Discrete, false, {}, "+", 0},
        {K::Discrete, false, {}, "", 0},
        {K::Mapping, false, {}, "12", 12},
        {K::Mapping, false, {{"Yard", 2}}, "Yard", 2},
    };
    for (const Case& c : cases) {
        Actuator a;
        a.kind = c.kind;
        a.is_inverted = c.inverted;
        a.mapping = c.mapping;
        EXPECT_EQ(actuator_output(a, c.position), c.output)
            << actuator_kind_name(c.kind) << (c.inverted ? " inverted " : " ") << '"' << c.position << '"';
    }
}

// A straight line with a turnout and a spare motor, two locomotives and one
// train of them, a station that writes its orders down and a clock that moves
// by hand.
class Orders : public ::testing::Test {
protected:
    Orders() {
        a_ = l_.straight(200);
        turnout_ = l_.turnout();
        b_ = l_.straight(200);
        l_.chain({a_, turnout_, b_});
        // Not part of the chain, so the train never stands on it; it only supplies a second motor.
        second_ = l_.turnout();
        // Relies on the two turnouts above being the first to create motors, in this order.
        motor_ = ActuatorID(0);
        second_motor_ = ActuatorID(1);  // motors at accessory addresses 2 and 4
        loco1_ = l_.locomotive();  // address 3
        loco2_ = l_.locomotive();  // address 4
        // The codes expected in these tests, such as 22 and 9, hold for 28 steps only.
        for (LocomotiveID id : {loco1_, loco2_}) project().locomotives.get(id)->speed_steps = 28;
        // The second locomotive faces backwards in the train, so its drive carries the opposite
        // direction to the first one's.
        train_ = l_.train({LocomotiveVehicle{loco1_, false}, LocomotiveVehicle{loco2_, true}}, l_.at(a_, 150.0));
        auto station = std::make_unique<FixedStation>();
        // Taken before the move below: the project owns the station from then on, and this pointer
        // only looks at it.
        station_ = station.get();
        project().command_station = std::move(station);
        project().mode = ExecutionMode::Normal;
        project().interaction_mode = InteractionMode::Manual;
        project().log = log_;
        state_.clock = &clock_;
        // In the past, so no pulse is pending and a first order is due at once.
        state_.accessory_busy_until = now() - 1s;
    }

    Project& project() { return l_.project(); }
    Train& train() { return l_.train_record(train_); }
    Instant now() { return clock_.monotonic_now(); }

    void apply(std::vector<ExecutionCommand> orders) {
        // The mode is read at each call, so a test can change it between two batches of orders.
        apply_execution_commands(std::move(orders), state_, project(), now(), project().mode);
    }
    // Sends what is due now, as the step does in Normal mode.
    std::vector<std::string> send_due() {
        // Emptied first, so the result holds this call's orders only.
        station_->orders.clear();
        // run_due_action returns true for an action that must wait and false once it has sent it.
        // Sent ones leave the schedule, so a second call at the same time sends nothing twice. The
        // order of sending is that of the schedule.
        std::erase_if(state_.scheduled, [&](const ScheduledAction& a) {
            return !run_due_action(now(), *station_, *log_, a);
        });
        return station_->orders;
    }
    std::vector<LogEntry> logged(Severity severity) const {
        std::vector<LogEntry> out;
        for (LogEntry& e : log_->history()) {
            if (e.severity == severity) out.push_back(std::move(e));
        }
        return out;
    }

    SmallLayout l_;
    TrackID a_, turnout_, b_, second_;
    ActuatorID motor_, second_motor_;
    LocomotiveID loco1_, loco2_;
    std::uint32_t train_ = 0;
    // Owned by the project, and valid as long as the project keeps this station.
    FixedStation* station_ = nullptr;
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
    ManualClock clock_;
    ExecutionLoopState state_;
};

// A pulse is on for 100 ms, and the next one starts 100 ms after it goes off, so two motors keep
// the accessories busy for 400 ms. The starting train is due exactly then, with one drive for each
// locomotive.
TEST_F(Orders, PulsesFollowEachOtherAndAStartingTrainWaitsBehindThem) {
    const Instant t = now();
    apply({SwitchActuator{motor_, "Thrown"}, SwitchActuator{second_motor_, "Thrown"}, SetTrainSpeed{train_, 100.0}});

    // speed_to_dcc_step(100 of 300) on 28 steps: step 10, code 0x16.
    const std::vector<ScheduledAction> expected = {
        {t, ActuatorAction{2, 1, true}},
        {t + 100ms, ActuatorAction{2, 1, false}},
        {t + 200ms, ActuatorAction{4, 1, true}},
        {t + 300ms, ActuatorAction{4, 1, false}},
        {t + 400ms, LocomotiveDrive{3, 0x16, true, 28}},
        {t + 400ms, LocomotiveDrive{4, 0x16, false, 28}},
    };
    EXPECT_EQ(state_.scheduled, expected);
    // The gate: the time at which the train's waiting drive is due.
    EXPECT_EQ(state_.drive_due, (std::map<std::uint32_t, Instant>{{train_, t + 400ms}}));
    EXPECT_EQ(state_.accessory_busy_until, t + 400ms);
    // The model shows the new speed and the new turnout state at once, although the hardware gets
    // them later.
    EXPECT_EQ(train().target_speed, 100.0);
    EXPECT_EQ(train().status.kind, TrainStatus::Kind::Running);
    EXPECT_EQ(project().infra.actuators.get(motor_)->state, "Thrown");

    EXPECT_EQ(send_due(), (std::vector<std::string>{"turnout 2 1 on"}));
    clock_.advance(100ms);
    EXPECT_EQ(send_due(), (std::vector<std::string>{"turnout 2 1 off"}));
    // Now at 399 ms: both halves of the second pulse are overdue and go out in one call, while the
    // drives still lack 1 ms.
    clock_.advance(299ms);
    EXPECT_EQ(send_due(), (std::vector<std::string>{"turnout 4 1 on", "turnout 4 1 off"}));
    clock_.advance(1ms);
    // 22 is the code 0x16 in decimal.
    EXPECT_EQ(send_due(), (std::vector<std::string>{"drive 3 22 forward 28", "drive 4 22 reverse 28"}));
    EXPECT_TRUE(state_.scheduled.empty());

    // The next pulse starts at once: the earlier ones are over.
    apply({SwitchActuator{motor_, "Straight"}});
    EXPECT_EQ(state_.scheduled.front(), (ScheduledAction{now(), ActuatorAction{2, 0, true}}));
}

// What counts is the sign of the old and the new target speed. A stop must not be held up, and a
// train already moving the same way gains nothing by waiting.
TEST_F(Orders, OnlyAStartOrAReversalWaitsForPendingPulses) {
    struct Case {
        const char* name;
        double old_speed;
        double new_speed;
        bool waits;
    };
    const Case cases[] = {
        {"faster, same direction", 50.0, 80.0, false},
        {"slower backwards", -80.0, -50.0, false},
        {"stop", 50.0, 0.0, false},
        {"stop from standstill", 0.0, 0.0, false},
        {"reversal", 50.0, -50.0, true},
        {"start", 0.0, 50.0, true},
        {"start backwards", 0.0, -50.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so pulses and gates left by the case before would shift the
        // due times.
        state_.scheduled.clear();
        state_.drive_due.clear();
        state_.accessory_busy_until = now() - 1s;
        // The old speed is taken from the train's target speed, so setting it here decides whether
        // the order is a start, a reversal or neither.
        train().target_speed = c.old_speed;
        apply({SwitchActuator{motor_, "Thrown"}, SetTrainSpeed{train_, c.new_speed}});
        // One pulse takes 200 ms: 100 on and 100 of pause.
        const Instant due = c.waits ? now() + 200ms : now();
        // Two halves of the pulse, then two drives, so index 2 is the first drive.
        ASSERT_EQ(state_.scheduled.size(), 4u);
        EXPECT_EQ(state_.scheduled[2].time, due);
        EXPECT_EQ(state_.drive_due.count(train_), c.waits ? 1u : 0u);
        if (c.waits) {
            EXPECT_EQ(state_.drive_due.at(train_), due);
        }
    }
}

TEST_F(Orders, ANewerDriveReplacesOneThatHasNotGoneOut) {
    // Stands for pulses still running, so that the start ordered next has to wait.
    state_.accessory_busy_until = now() + 300ms;
    apply({SetTrainSpeed{train_, 100.0}});
    EXPECT_EQ(state_.drive_due.at(train_), now() + 300ms);
    // Same direction: due at once, and the waiting drives are gone, so the
    // gate opens too.
    apply({SetTrainSpeed{train_, 150.0}, SwitchActuator{motor_, "Thrown"}});
    EXPECT_EQ(state_.drive_due.count(train_), 0u);
    // step round(27 × 150/300 + 1) = 15: code 0x09
    EXPECT_EQ(send_due(), (std::vector<std::string>{"drive 3 9 forward 28", "drive 4 9 reverse 28"}));
    clock_.advance(1s);
    // Well past the time of the first drives, only the pulse comes out; a drive with code 22 here
    // would mean that the replaced order had survived and would slow the train again.
    EXPECT_EQ(send_due(), (std::vector<std::string>{"turnout 2 1 on", "turnout 2 1 off"}));
}

// A locomotive's direction is that of the speed, turned once if it is reversed in the train and
// once more if its decoder is reversed, so both together cancel out. Speed 0 counts as forwards.
// When two locomotives share an address, the first in the train decides the direction and the
// second sends nothing.
TEST_F(Orders, OneDrivePerAddressWithEachLocomotivesOwnDirection) {
    struct Case {
        const char* name;
        std::uint16_t second_address;
        bool second_reversed_in_train;
        bool second_decoder_reversed;
        double speed;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"shared address", 3, true, false, 100.0, {"drive 3 22 forward 28"}},
        {"reversed in the train", 4, true, false, 100.0, {"drive 3 22 forward 28", "drive 4 22 reverse 28"}},
        {"reversed twice", 4, true, true, 100.0, {"drive 3 22 forward 28", "drive 4 22 forward 28"}},
        {"decoder reversed", 4, false, true, 100.0, {"drive 3 22 forward 28", "drive 4 22 reverse 28"}},
        {"backwards", 4, true, false, -100.0, {"drive 3 22 reverse 28", "drive 4 22 forward 28"}},
        {"stop", 4, true, false, 0.0, {"drive 3 0 forward 28", "drive 4 0 reverse 28"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Locomotive& second = *project().locomotives.get(loco2_);
        second.address = c.second_address;
        second.decoder_reversed = c.second_decoder_reversed;
        train().composition = {LocomotiveVehicle{loco1_, false}, LocomotiveVehicle{loco2_, c.second_reversed_in_train}};
        // A stop needs a moving train before it; the other cases repeat the speed the train
        // already has, which is neither a start nor a reversal.
        train().target_speed = c.speed == 0.0 ? 50.0 : c.speed;  // due at once
        apply({SetTrainSpeed{train_, c.speed}});
        EXPECT_EQ(send_due(), c.sent);
    }
}

TEST_F(Orders, UnknownTrainsAndLocomotivesArePassedOver) {
    // Put in front, so the test also shows that the locomotives behind an unknown one still get
    // their drives.
    train().composition.insert(train().composition.begin(), LocomotiveVehicle{LocomotiveID(77), false});
    train().target_speed = 10.0;
    apply({SetTrainSpeed{999, 50.0}, SetLocomotiveFunction{LocomotiveID(77), 1, FunctionValue::On},
           SetTrainSpeed{train_, 50.0}});
    EXPECT_EQ(state_.scheduled.size(), 2u);
    // Unlike an unknown actuator, which is logged as an error, these leave no entry.
    EXPECT_TRUE(log_->history().empty());
}

TEST_F(Orders, FunctionsGoOutInNormalModeOnlyAndNeverWait) {
    // A starting train would wait this whole second; the functions below are due at once.
    state_.accessory_busy_until = now() + 1s;
    // Two orders for the same function both go out, in order: a newer one does not replace an
    // older one, as it does with drives.
    apply({SetLocomotiveFunction{loco2_, 0, FunctionValue::On}, SetLocomotiveFunction{loco2_, 0, FunctionValue::Toggle},
           SetLocomotiveFunction{loco1_, 28, FunctionValue::Off}});
    EXPECT_EQ(send_due(), (std::vector<std::string>{"function 4 0 On", "function 4 0 Toggle", "function 3 28 Off"}));

    project().mode = ExecutionMode::Simulation;
    apply({SetLocomotiveFunction{loco1_, 1, FunctionValue::On}});
    EXPECT_TRUE(state_.scheduled.empty());
}

TEST_F(Orders, SimulationChangesTheModelOnlyAndWarnsOfNothing) {
    project().mode = ExecutionMode::Simulation;
    // An actuator without an address and one above the station's range would each bring a warning
    // in Normal mode; with no hardware to reach, neither matters here.
    project().infra.actuators.get(second_motor_)->address = 0;
    station_->max_address = 1;
    apply({SwitchActuator{motor_, "Thrown"}, SwitchActuator{second_motor_, "Thrown"}, SetTrainSpeed{train_, 80.0}});
    EXPECT_TRUE(state_.scheduled.empty());
    EXPECT_TRUE(state_.drive_due.empty());
    EXPECT_EQ(project().infra.actuators.get(motor_)->state, "Thrown");
    EXPECT_EQ(project().infra.actuators.get(second_motor_)->state, "Thrown");
    EXPECT_EQ(train().target_speed, 80.0);
    EXPECT_EQ(train().status.kind, TrainStatus::Kind::Running);
    EXPECT_TRUE(log_->history().empty());
}

TEST_F(Orders, StoppedTrainsStartButDerailedOnesStay) {
    train().status = TrainStatus::derailed("off the end");
    // A speed order does not clear a derailment.
    apply({SetTrainSpeed{train_, 80.0}});
    EXPECT_EQ(train().status, TrainStatus::derailed("off the end"));
    train().status = TrainStatus::stopped();
    // Speed 0 leaves a stopped train stopped; it takes a speed other than 0 to make it Running.
    apply({SetTrainSpeed{train_, 0.0}});
    EXPECT_EQ(train().status.kind, TrainStatus::Kind::Stopped);
}

TEST_F(Orders, RefusalsAndWarningsAreLoggedWithTheirParameters) {
    // 0: unknown actuator; 1: motor without address; 2: above the station's
    // range; 3: under a train in Auto.
    project().infra.actuators.get(second_motor_)->address = 0;
    // The first motor has address 2, so it is now out of range.
    station_->max_address = 1;
    apply({SwitchActuator{ActuatorID(9), "Thrown"}, SwitchActuator{second_motor_, "Thrown"},
           SwitchActuator{motor_, "Thrown"}});
    EXPECT_TRUE(state_.scheduled.empty());
    // A warning concerns the hardware only: the pulse is dropped, yet the model still takes the
    // new state.
    EXPECT_EQ(project().infra.actuators.get(second_motor_)->state, "Thrown");
    EXPECT_EQ(project().infra.actuators.get(motor_)->state, "Thrown");

    // The last case is a refusal: in Auto, a turnout under a train keeps its state.
    project().interaction_mode = InteractionMode::Auto;
    Train& t = train();
    // Without a name the train appears in the log as # and its id.
    t.name.clear();
    t.position = l_.at(turnout_, 50.0, 1);  // on the diverging path
    t.composition = {SmallLayout::wagon(40.0)};
    apply({SwitchActuator{motor_, "Straight"}});
    EXPECT_EQ(project().infra.actuators.get(motor_)->state, "Thrown");

    // The time of an entry is left out, and the entries are compared in the order they were
    // logged.
    std::vector<std::tuple<Severity, std::string, LogParams, std::string>> seen;
    for (const LogEntry& e : log_->history()) seen.emplace_back(e.severity, e.key, e.params, e.source);
    const std::vector<std::tuple<Severity, std::string, LogParams, std::string>> expected = {
        {Severity::Error, "log.execution.actuator_not_found", {{"id", "ActuatorID(9)"}}, "ExecutionManager"},
        {Severity::Warning, "log.execution.actuator_without_address", {{"actuator", "1"}}, "ExecutionManager"},
        {Severity::Warning,
         "log.execution.actuator_address_out_of_range",
         {{"actuator", "0"}, {"address", "2"}, {"max", "1"}},
         "ExecutionManager"},
        {Severity::Error,
         "log.execution.turnout_under_train",
         {{"actuator", "0"}, {"train", "#" + std::to_string(train_)}},
         "ExecutionManager"},
    };
    EXPECT_EQ(seen, expected);
}

TEST(RunDueAction, KeepsWhatIsNotDueAndLogsWhatItSends) {
    auto log = std::make_shared<Log>();
    FixedStation station;
    // Both parts differ from zero, so the logged text has to show seconds and nanoseconds in the
    // right places.
    const Instant at = Instant(std::chrono::seconds(12) + std::chrono::nanoseconds(5000));
    struct Case {
        HardwareAction action;
        std::string sent;
        std::string text;
    };
    const Case cases[] = {
        {LocomotiveDrive{3, 18, true, 28}, "drive 3 18 forward 28",
         "ScheduledAction { time: Instant { secs: 12, nanos: 5000 }, action: Locomotive(LocomotiveDrive { address: 3, "
         "speed: 18, forward: true, speed_steps: 28 }) }"},
        {ActuatorAction{5, 1, true}, "turnout 5 1 on",
         "ScheduledAction { time: Instant { secs: 12, nanos: 5000 }, action: Actuator { address: 5, output: 1, "
         "activate: true } }"},
        {LocomotiveFunctionAction{3, 0, FunctionValue::On}, "function 3 0 On",
         "ScheduledAction { time: Instant { secs: 12, nanos: 5000 }, action: LocomotiveFunction { address: 3, "
         "index: 0, value: On } }"},
    };
    for (const Case& c : cases) {
        station.orders.clear();
        const ScheduledAction scheduled{at, c.action};
        // One nanosecond early: the action is kept, and nothing is sent.
        EXPECT_TRUE(run_due_action(at - std::chrono::nanoseconds(1), station, *log, scheduled));
        EXPECT_TRUE(station.orders.empty());
        // The due time itself already counts as due.
        EXPECT_FALSE(run_due_action(at, station, *log, scheduled));
        EXPECT_EQ(station.orders, std::vector<std::string>{c.sent});
        const LogEntry last = log->history().back();
        EXPECT_EQ(last.severity, Severity::Debug);
        EXPECT_EQ(last.key, "log.execution.scheduled_action");
        EXPECT_EQ(last.source, "ExecutionManager");
        EXPECT_EQ(last.params, (LogParams{{"action", c.text}}));
    }
    // Six calls but three entries, so the calls that came too early logged nothing.
    EXPECT_EQ(log->history().size(), 3u);
}

}  // namespace
}  // namespace ferrovanta::execution_orders_test
