/*
 * Runs execution_tick one step at a time and checks what it leaves in the project, the loop state,
 * the log, the station's orders and the reports to the page. The fixture moves a manual clock, so
 * the length of each step is exact and the expected distances can be worked out by hand. A test
 * sets the two modes, changes the train, the station or the pending commands, calls step() and
 * reads the outcome. The loop state lives across steps, which is how an order held back in one
 * step goes out in a later one. The orders and the reports pile up until they are drained or
 * cleared, so an expectation covers what came since then.
 */
#include "execution/execution.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "project/project.h"
#include "support/manual_clock.h"
#include "support/recording_station.h"
#include "support/report_recorder.h"
#include "support/small_layout.h"

namespace ferrovanta::execution_step_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FixedStation;
using testing::ManualClock;
using testing::ReportRecorder;
using testing::SmallLayout;

// A straight line a - b - c of 300 mm each with the block "B" over b, one
// locomotive of 20 mm (address 3) heading a train at 100 on a, a station that
// writes its orders down and a clock moved by hand.
class Step : public ::testing::Test {
protected:
    Step() {
        a_ = l_.straight(300);
        b_ = l_.straight(300);
        c_ = l_.straight(300);
        l_.chain({a_, b_, c_});
        block_ = l_.block("B", l_.end(b_, 0), l_.end(b_, 1));
        loco_ = l_.locomotive(20.0);
        train_ = l_.train({LocomotiveVehicle{loco_, false}}, l_.at(a_, 100.0));
        // The raw pointer is taken before the move, because the project owns the station from then
        // on and the tests still need to script its values and read its orders.
        auto station = std::make_unique<FixedStation>();
        station_ = station.get();
        project().command_station = std::move(station);
        project().listener = reports_.listener();
        project().log = log_;
        state_.clock = &clock_;
        // A busy instant already in the past lets the first turnout order of a test go out in its
        // first step.
        state_.accessory_busy_until = now() - 1s;
        // Without this the first step would not measure exactly the time by which step() moves the
        // clock.
        project().last_step_time = now();
    }

    Project& project() { return l_.project(); }
    Train& train() { return l_.train_record(train_); }
    Instant now() { return clock_.monotonic_now(); }

    // One step `by` after the previous one.
    void step(std::chrono::milliseconds by = 50ms) {
        clock_.advance(by);
        execution_tick(state_, project(), now());
    }
    // Hands over the orders and leaves an empty list behind, so two calls in a row never show the
    // same order twice.
    std::vector<std::string> sent() { return std::exchange(station_->orders, {}); }
    std::vector<std::string> log_keys() {
        std::vector<std::string> out;
        // The key and the state are joined so that one string comparison checks both, and the
        // order of the entries as well.
        for (LogEntry e : log_->history()) out.push_back(e.key + " " + e.params["state"]);
        return out;
    }
    void set_modes(ExecutionMode mode, InteractionMode interaction) {
        project().mode = mode;
        project().interaction_mode = interaction;
    }

    SmallLayout l_;
    TrackID a_, b_, c_;
    BlockID block_;
    LocomotiveID loco_;
    std::uint32_t train_ = 0;
    // Borrowed from the project's command_station; it is valid only as long as the project keeps
    // that station.
    FixedStation* station_ = nullptr;
    ReportRecorder reports_;
    // Shared with the project, so the entries can be read here without going through it.
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
    ManualClock clock_;
    // Passed to each tick of a test, including one with another project; tests also read and write
    // its waiting orders directly.
    ExecutionLoopState state_;
};

TEST_F(Step, PushesTheStationValuesOnceAndThenOnlyOnChange) {
    // With no trains left, the list of paths holds the station values and the empty autoSpeeds,
    // and no report of a train gets in between.
    project().trains.clear();
    step();
    // The first step sends each value even when it is empty, so the page starts from a known
    // state; the order of the paths is checked too.
    EXPECT_EQ(reports_.paths(), (std::vector<std::string>{"stationStatus", "trackPower", "stationDetails",
                                                          "missingLocomotives", "autoSpeeds"}));
    for (const char* path : {"stationStatus", "trackPower", "stationDetails", "autoSpeeds"})
        EXPECT_EQ(reports_.last_value(path), json::object()) << path;
    EXPECT_EQ(reports_.last_value("missingLocomotives"), json::array());
    reports_.clear();
    step();
    EXPECT_TRUE(reports_.paths().empty());

    station_->statuses = {{"z21", ConnectionStatus::Online}};
    station_->powers = {{"z21", TrackPowerState::ShortCircuit}};
    station_->addresses = {{"lenz", std::nullopt}, {"li", 3}};
    // An empty set means a station that keeps a list and knows no locomotive, so address 3 counts
    // as missing from here on.
    station_->known = std::set<std::uint16_t>{};
    step();
    // autoSpeeds is absent because there is still no train to give it another value.
    EXPECT_EQ(reports_.paths(),
              (std::vector<std::string>{"stationStatus", "trackPower", "stationDetails", "missingLocomotives"}));
    EXPECT_EQ(reports_.last_value("stationStatus"), json({{"z21", "online"}}));
    EXPECT_EQ(reports_.last_value("trackPower"), json({{"z21", "short-circuit"}}));
    EXPECT_EQ(reports_.last_value("stationDetails"),
              json({{"lenz", {{"kind", "Lenz"}}}, {"li", {{"kind", "Lenz"}, {"interface_address", 3}}}}));
    EXPECT_EQ(reports_.last_value("missingLocomotives"), json::parse(R"([{"id":0,"name":"Loco 1","address":3}])"));
    reports_.clear();
    step();
    EXPECT_TRUE(reports_.paths().empty());
}

TEST_F(Step, ABindingLimitIsReportedOnceAndTheSupervisorGetsTheCruise) {
    set_modes(ExecutionMode::Simulation, InteractionMode::Auto);
    train().cruise_speed = 120.0;
    // The limit of 40 binds because it lies below the cruise speed of 120: the page is told 40
    // with its cause, and the cruise speed beside it.
    project().supervisor.speed_limit_causes[train_] = {SpeedLimitSource::Block, block_.value, 40.0, true};
    step();
    EXPECT_EQ(reports_.last_value("autoSpeeds"),
              json::parse(R"({"0":{"speed":40.0,"cause":{"type":"Limit","source":{"type":"Block","id":0},)"
                          R"("ahead":true},"cruise":120.0}})"));
    // The supervisor keeps the unlimited 120. Were it handed the limited 40, the train could not
    // get back to its cruise speed once the limit is gone.
    EXPECT_EQ(project().supervisor.auto_speeds, (std::map<std::uint32_t, double>{{train_, 120.0}}));
    // The train has no travel, so the supervisor's next speed pass drops the
    // cause: that change is pushed once, and then nothing more.
    reports_.clear();
    // Three steps with one report among them show both that the change is sent and that the steps
    // after it stay silent.
    for (int i = 0; i < 3; ++i) step();
    const std::vector<std::string> paths = reports_.paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "autoSpeeds"), 1);
    EXPECT_EQ(reports_.last_value("autoSpeeds"), json::parse(R"({"0":{"speed":120.0,"cause":{"type":"Train"},"cruise":120.0}})"));
}

TEST_F(Step, ATimeStepIsNeverNegative) {
    set_modes(ExecutionMode::Simulation, InteractionMode::Manual);
    train().speed = train().target_speed = 200.0;
    // A project read while the step waited for the lock.
    project().last_step_time = now() + 1s;
    execution_tick(state_, project(), now());
    EXPECT_EQ(train().position, l_.at(a_, 100.0));
    // The stored time is pulled back to the clock, so the next step measures its full 100 ms: 200
    // mm/s × 0.1 s = 20 mm, from 100 to 120.
    EXPECT_EQ(project().last_step_time, now());
    step(100ms);
    EXPECT_NEAR(train().position.abscissa, 120.0, 1e-9);
}

// Runs one train from standstill with a target of 80 through each pair of modes. Where the step
// moves the train, its speed has not reached 80 after 100 ms; where it does not, either the speed
// jumps to 80 and the position counts as lost, or nothing changes, as in Simulation with Edit.
TEST_F(Step, EachModeMovesTrainsItsOwnWay) {
    struct Case {
        ExecutionMode mode;
        InteractionMode interaction;
        bool moves;
        bool takes_target_at_once;
    };
    using E = ExecutionMode;
    using I = InteractionMode;
    const Case cases[] = {
        {E::Normal, I::Edit, false, true},     {E::Normal, I::Manual, false, true},
        {E::Normal, I::Auto, true, false},     {E::Simulation, I::Edit, false, false},
        {E::Simulation, I::Manual, true, false}, {E::Simulation, I::Auto, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(execution_mode_name(c.mode)) + " " + std::string(interaction_mode_name(c.interaction)));
        set_modes(c.mode, c.interaction);
        Train& t = train();
        // The same train serves all cases, so whatever a step may have changed is set back first.
        t.position = l_.at(a_, 100.0);
        t.position_lost = false;
        t.speed = 0.0;
        t.target_speed = 80.0;
        t.status = TrainStatus::running();
        // Emptied so that the check below proves the step builds the footprint anew, even in a
        // mode that leaves the train where it is.
        t.footprint.clear();
        step(100ms);
        EXPECT_EQ(t.position.abscissa > 100.0, c.moves);
        EXPECT_EQ(t.speed == 80.0, c.takes_target_at_once);
        EXPECT_EQ(t.position_lost, c.takes_target_at_once);
        EXPECT_FALSE(t.footprint.empty());
    }
}

TEST_F(Step, OnTheRealLayoutATrainWaitsForItsDrive) {
    set_modes(ExecutionMode::Normal, InteractionMode::Auto);
    train().speed = train().target_speed = 100.0;
    // An entry here holds the train still until that instant, although its speed is already 100.
    // At 100 ms it is not due yet, so the position must stay exactly the same.
    state_.drive_due[train_] = now() + 150ms;
    step(100ms);
    EXPECT_EQ(train().position, l_.at(a_, 100.0));
    step(50ms);  // at the drive's instant: the whole time step counts
    // 100 mm/s over this step's 50 ms gives 5 mm. The 100 ms spent waiting are not made up for.
    EXPECT_NEAR(train().position.abscissa, 105.0, 1e-9);
    EXPECT_TRUE(state_.drive_due.empty());
}

TEST_F(Step, OrdersLeftBetweenStepsGoOutInTheStep) {
    set_modes(ExecutionMode::Normal, InteractionMode::Manual);
    const TrackID t = l_.turnout();
    // An address of its own shows that the order takes the actuator's address and not its id,
    // which is 0.
    l_.infra().actuators.get(ActuatorID(0))->address = 9;
    (void)t;
    project().pending_commands = {SwitchActuator{ActuatorID(0), "Thrown"}, SetTrainSpeed{train_, 100.0},
                                  SetLocomotiveFunction{loco_, 2, FunctionValue::Toggle}};
    step();
    EXPECT_TRUE(project().pending_commands.empty());
    // The function order goes out in the same step as the turnout order, while the speed queued
    // between them yields no drive order yet.
    EXPECT_EQ(sent(), (std::vector<std::string>{"turnout 9 1 on", "function 3 2 Toggle"}));
    // The model takes the speed at the next step; the drive waits for the pulse.
    step(100ms);
    EXPECT_EQ(train().speed, 100.0);
    EXPECT_EQ(sent(), (std::vector<std::string>{"turnout 9 1 off"}));
    step(100ms);
    // step round(125 × 100/300 + 1) = 43 on 128 steps: code 44
    EXPECT_EQ(sent(), (std::vector<std::string>{"drive 3 44 forward 128"}));
}

TEST_F(Step, ActionsWaitThroughSimulationAndGoOutTogetherBackInNormal) {
    set_modes(ExecutionMode::Normal, InteractionMode::Manual);
    (void)l_.turnout();
    (void)l_.turnout();
    // Both turnouts are asked for at once, but the second must wait for the first one's pulse to
    // end, so one step sends a single order.
    project().pending_commands = {SwitchActuator{ActuatorID(0), "Thrown"}, SwitchActuator{ActuatorID(1), "Thrown"}};
    step();
    EXPECT_EQ(sent(), (std::vector<std::string>{"turnout 4 1 on"}));
    project().mode = ExecutionMode::Simulation;
    // A whole second passes, long enough for the waiting orders to fall due, yet Simulation must
    // neither send nor drop them.
    step(1s);
    EXPECT_TRUE(sent().empty());
    // The end of the first pulse, and the start and the end of the second.
    EXPECT_EQ(state_.scheduled.size(), 3u);
    project().mode = ExecutionMode::Normal;
    step();
    // All three are overdue by now and leave in one step, still in the order in which they were
    // planned.
    EXPECT_EQ(sent(), (std::vector<std::string>{"turnout 4 1 off", "turnout 5 1 on", "turnout 5 1 off"}));
}

TEST_F(Step, AnotherProjectDoesNotInheritTheOrders) {
    set_modes(ExecutionMode::Normal, InteractionMode::Manual);
    (void)l_.turnout();
    // Leaves the end of the turnout pulse waiting in the loop state, which is what must not reach
    // the next project.
    project().pending_commands = {SwitchActuator{ActuatorID(0), "Thrown"}, SetTrainSpeed{train_, 100.0}};
    step();
    EXPECT_EQ(sent(), (std::vector<std::string>{"turnout 4 1 on"}));
    ASSERT_FALSE(state_.scheduled.empty());

    // Replaced in place, as an install swaps it: same train ids, new project.
    SmallLayout other;
    Project& next = other.project();
    next.mode = ExecutionMode::Normal;
    next.interaction_mode = InteractionMode::Manual;
    auto station = std::make_unique<FixedStation>();
    FixedStation* next_station = station.get();
    next.command_station = std::move(station);
    next.last_step_time = now();
    clock_.advance(1s);
    // The second project is ticked with the same loop state. Its ids equal those of the first, so
    // comparing ids could not tell the leftovers apart.
    execution_tick(state_, next, now());
    EXPECT_TRUE(next_station->orders.empty());
    EXPECT_TRUE(state_.scheduled.empty());
    EXPECT_TRUE(state_.drive_due.empty());
    // The wait for the old project's accessories is dropped as well: the instant is set to the
    // time of this step.
    EXPECT_EQ(state_.accessory_busy_until, now());
}

TEST_F(Step, TrainsArePublishedWhenTheyMoveOrChangeBeyondTheDeadBands) {
    // Nothing moves a train by itself in this pair of modes, so the changes applied by hand are
    // the only ones a step can find.
    set_modes(ExecutionMode::Simulation, InteractionMode::Edit);
    const std::string path = "trains.entities." + std::to_string(train_);
    // How often the train went to the page, and how many of those as a move.
    auto published = [&] {
        const auto reports = reports_.reports();
        reports_.clear();
        std::pair<int, int> out{0, 0};
        for (const auto& r : reports)
            if (r.path == path) ++out.first, out.second += r.moved;
        return out;
    };
    step();
    // The first step publishes the train whole, and that is the state against which the first
    // change below is measured.
    EXPECT_EQ(published(), std::make_pair(1, 0));
    struct Change {
        const char* name;
        void (*apply)(Train&);
        int publishes;
        int moves;  // of those, sent as the live fields alone
    };
    // The changes add up, each measured against what was last published and not against the step
    // before. Thus 4 mm stays silent, and 2 mm more makes 6 and is sent; 1 mm/s stays silent, and
    // 1.5 more makes 2.5 and is sent. The target speed has no dead band: even 1e-9 publishes.
    const Change changes[] = {
        {"4 mm and 0.5 mm/s", [](Train& t) { t.position.abscissa += 4.0, t.speed += 0.5; }, 0, 0},
        // The speed it went with is shown too: the train goes whole.
        {"2 mm more: 6 mm", [](Train& t) { t.position.abscissa += 2.0; }, 1, 0},
        {"6 mm more", [](Train& t) { t.position.abscissa += 6.0; }, 1, 1},
        {"1 mm/s", [](Train& t) { t.speed += 1.0; }, 0, 0},
        {"1.5 mm/s", [](Train& t) { t.speed += 1.5; }, 1, 0},
        {"target", [](Train& t) { t.target_speed += 1e-9; }, 1, 0},
        {"direction", [](Train& t) { t.forward_direction = !t.forward_direction; }, 1, 1},
        {"position lost", [](Train& t) { t.position_lost = true; }, 1, 0},
        {"derailed", [](Train& t) { t.status = TrainStatus::derailed("a"); }, 1, 0},
        {"another reason", [](Train& t) { t.status = TrainStatus::derailed("b"); }, 1, 0},
        {"nothing", [](Train&) {}, 0, 0},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.apply(train());
        step();
        EXPECT_EQ(published(), std::make_pair(c.publishes, c.moves));
    }
}

TEST_F(Step, BlocksFollowTheTrainsWhereTheModesTrackThem) {
    train().position = l_.at(b_, 50.0);
    struct Case {
        ExecutionMode mode;
        InteractionMode interaction;
        bool occupied;
    };
    // Occupied and free alternate, so each case has to change what the one before it left; an
    // untouched flag would fail the next check.
    const Case cases[] = {{ExecutionMode::Simulation, InteractionMode::Edit, true},
                          {ExecutionMode::Normal, InteractionMode::Manual, false},
                          {ExecutionMode::Normal, InteractionMode::Auto, true},
                          {ExecutionMode::Normal, InteractionMode::Edit, false}};
    for (const Case& c : cases) {
        set_modes(c.mode, c.interaction);
        step();
        EXPECT_EQ(l_.infra().blocks.get(block_)->occupied, c.occupied);
        // The supervisor's flag has to agree with the same modes, or it would rely on positions
        // that the step does not keep up.
        EXPECT_EQ(project().supervisor.track_by_position, c.occupied);
    }
    // A train off the network covers nothing.
    set_modes(ExecutionMode::Simulation, InteractionMode::Edit);
    // The position still names a place on b, so only the status can be what frees the block.
    train().status = TrainStatus::off_network();
    step();
    EXPECT_FALSE(l_.infra().blocks.get(block_)->occupied);
}

TEST_F(Step, SimulatedSensorsFollowTheTrains) {
    set_modes(ExecutionMode::Simulation, InteractionMode::Manual);
    // 2 mm on c, which a train at 1 m/s jumps in one step; and one on the
    // straight path of a turnout whose other path the train will stand on.
    const SensorID short_one = l_.sensor(l_.at(c_, 100.0), l_.at(c_, 102.0));
    const TrackID t = l_.turnout();
    const SensorID on_turnout = l_.sensor(l_.at(t, 10.0), l_.at(t, 20.0));
    // The sensor index gives a sensor on a piece of several paths no
    // stretch; the step still reads one it is given as covering the piece.
    l_.infra().derived.sensor_spans[on_turnout] = {PathSegment{t, l_.path(t, 0), 10.0, 20.0}};
    train().position = l_.at(c_, 90.0);
    train().speed = train().target_speed = 1000.0;
    step();  // 50 mm: from 70..90 to 120..140
    // No single position of the train lies on the sensor at both ends of the step, so the log is
    // the proof that the whole swept stretch was looked at: active first, then inactive.
    EXPECT_EQ(log_keys(), (std::vector<std::string>{"log.infrastructure.sensor_state sensor.state.active",
                                                    "log.infrastructure.sensor_state sensor.state.inactive"}));
    EXPECT_FALSE(l_.infra().sensors.get(short_one)->state);

    // The 20 mm train stands on the second path, away from the sensor's stretch of 10 to 20 on the
    // first, and still sets it because both lie on one piece.
    train().position = l_.at(t, 60.0, 1);
    train().speed = train().target_speed = 0.0;
    step();
    EXPECT_TRUE(l_.infra().sensors.get(on_turnout)->state);
    // Edit mode does not simulate.
    train().position = l_.at(a_, 100.0);
    project().interaction_mode = InteractionMode::Edit;
    step();
    // The train has left the turnout, yet the sensor keeps its old state until Manual mode is back
    // and the next step reads it again.
    EXPECT_TRUE(l_.infra().sensors.get(on_turnout)->state);
    project().interaction_mode = InteractionMode::Manual;
    step();
    EXPECT_FALSE(l_.infra().sensors.get(on_turnout)->state);
}

}  // namespace
}  // namespace ferrovanta::execution_step_test
