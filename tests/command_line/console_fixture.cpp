/*
 * Builds the world the console tests run in and the doubles that stand at its edges. A line goes
 * through interpret_console_command() with the fixture's state, which leads to the bridge and
 * operations doubles; these check the project lock, write the call down as text and hand back the
 * reply the test has set. The command station double sits inside the project and turns power and
 * drive orders into text. Both recording doubles read holding_project from the same ConsoleState
 * the interpreter works on, so that state must outlive them.
 */
#include "command_line/console_fixture.h"

#include <fmt/format.h>

#include "supervisor/routes.h"

namespace ferrovanta::testing {

// Cases share one state, so what a line changes is still there for the next, and their order
// matters. A mismatch does not stop the loop; the trace names the line it came from.
void expect_console_cases(ConsoleState& state, const std::vector<ConsoleCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ConsoleOutcome outcome = interpret_console_command(state, c.line);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.text, c.text);
    }
}

void RecordingConsoleBridge::note(std::string call) {
    // As the main thread would, take the lock: only when the console does not
    // hold it, as waiting for it would never end.
    if (state_->holding_project) ADD_FAILURE() << call << " called with the project locked";
    else project_->with([](Project&) {});
    // Kept even after the failure above, so a test's list of calls stays complete.
    calls.push_back(std::move(call));
}

Result<void> RecordingConsoleBridge::request_open_project(std::string path) {
    note("open " + path);
    return reply;
}

Result<void> RecordingConsoleBridge::request_execution_mode(std::uint8_t mode) {
    // fmt prints a std::uint8_t as a number, so mode 1 gives "execution 1" and not a control
    // character.
    note(fmt::format("execution {}", mode));
    // An error set as reply leaves the project's mode as it was, though the call is still noted.
    // Mode 0 is Normal, any other number Simulation. note() has given the lock back by now, so it
    // can be taken again.
    if (reply) project_->with([&](Project& p) { p.mode = mode == 0 ? ExecutionMode::Normal : ExecutionMode::Simulation; });
    return reply;
}

void RecordingConsoleBridge::request_interaction_mode(std::uint8_t mode) {
    note(fmt::format("interaction {}", mode));
    // There is no reply to consult here, so the mode is set on each call; the number must already
    // be one of InteractionMode's.
    project_->with([&](Project& p) { p.interaction_mode = static_cast<InteractionMode>(mode); });
}

Result<void> RecordingConsoleBridge::request_switch_actuator(std::uint32_t actuator_id, std::string state) {
    // The actuator itself stays as it is; a test sees the request in the text alone.
    note(fmt::format("switch {} {}", actuator_id, state));
    return reply;
}

Result<void> RecordingConsoleBridge::request_locomotive_function(std::uint32_t locomotive_id, std::uint8_t function,
                                                                 bool on) {
    // The bool prints as a word: locomotive 3, function 29, on gives "function 3 29 true".
    note(fmt::format("function {} {} {}", locomotive_id, function, on));
    return reply;
}

// Same check as the bridge's, but on the project handed in with the call.
void RecordingConsoleOperations::note(SharedProject& shared, std::string call) {
    if (state_->holding_project) ADD_FAILURE() << call << " called with the project locked";
    else shared.with([](Project&) {});
    calls.push_back(std::move(call));
}

Result<void> RecordingConsoleOperations::apply_locomotive_speed(SharedProject& shared, LocomotiveID locomotive,
                                                                double speed_mms) {
    note(shared, fmt::format("speed {} {}", locomotive.value, speed_mms));
    return reply;
}

Result<void> RecordingConsoleOperations::submit_travel_request(SharedProject& shared, TravelRequestID request) {
    note(shared, fmt::format("submit {}", request.value));
    return reply;
}

Result<void, I18nMessage> RecordingConsoleOperations::place_train_at_position(SharedProject& shared,
                                                                              LocomotiveID locomotive,
                                                                              NetworkPosition position, bool forward) {
    note(shared, fmt::format("place {} {} {} {} {}", locomotive.value, position.track_id.value, position.path_id.value,
                             position.abscissa, forward));
    // Has its own reply because its error is an I18nMessage, unlike the other operations'.
    return place_reply;
}

// The interface's methods are const, which is why orders is mutable.
void OrderStation::set_power(PowerOrder order) const { orders.push_back(order == PowerOrder::On ? "power on" : "power off"); }

void OrderStation::drive_locomotive(std::uint16_t address, std::uint8_t speed, DriveDirection direction,
                                    std::uint16_t speed_steps) const {
    orders.push_back(fmt::format("drive {} {} {} {}", address, speed,
                                 direction == DriveDirection::Forward ? "forward" : "reverse", speed_steps));
}

// The order counts: track pieces are joined before blocks, sensors, trains and routes are laid on
// them, and the finished project is moved into the SharedProject last.
ConsoleTest::ConsoleTest() {
    a = layout.straight(200);
    t = layout.turnout();
    b = layout.straight(200);
    c = layout.straight(100);
    path_a = layout.path(a);
    path_t = layout.path(t);
    path_b = layout.path(b);
    path_c = layout.path(c);
    path_diverging = layout.path(t, 1);
    layout.chain({a, t, b});
    layout.join(layout.end(t, 2), layout.end(c, 0));
    main_station = layout.block("Main station", layout.end(a, 0), layout.end(a, 1));
    yard = layout.block("Yard", layout.end(b, 0), layout.end(b, 1));
    sidings = layout.block("Yard sidings", layout.end(c, 0), layout.end(c, 1));
    Project& p = layout.project();
    // front() needs at least one actuator, so the turnout must exist by now.
    motor = p.infra.actuators.sorted_ids().front();
    p.infra.actuators.get(motor)->label = "Yard entry left";
    p.infra.actuators.get(motor)->address = 7;

    zeno = layout.sensor(layout.at(a, 10), layout.at(a, 60), main_station);
    rbus = layout.sensor(layout.at(b, 10), layout.at(b, 60.125), yard);
    // No block is given: the turnout lies outside all three.
    s88 = layout.sensor(layout.at(t, 0), layout.at(t, 20));
    rs = layout.sensor(layout.at(c, 5), layout.at(c, 95), sidings);
    p.infra.sensors.get(zeno)->address = SensorAddress{SensorBus::Zeno, 3, 12};
    p.infra.sensors.get(rbus)->address = SensorAddress{SensorBus::RBus, 1, 5};
    p.infra.sensors.get(s88)->address = SensorAddress{SensorBus::S88, 2, 16};
    p.infra.sensors.get(rs)->address = SensorAddress{SensorBus::Rs, 1, 4};
    p.infra.sensors.get(rbus)->state = true;
    layout.refresh();

    br218 = layout.locomotive();
    v100 = layout.locomotive();
    spare = layout.locomotive();
    p.locomotives.get(br218)->name = "BR218";
    p.locomotives.get(br218)->address = 3;
    p.locomotives.get(br218)->active_functions = {0, 29};
    p.locomotives.get(v100)->name = "V100";
    p.locomotives.get(v100)->address = 12;
    p.locomotives.get(spare)->name = "Spare";
    p.locomotives.get(spare)->address = 5;
    ice = layout.train({LocomotiveVehicle{br218}}, layout.at(a, 150));
    cargo = layout.train({LocomotiveVehicle{v100}, SmallLayout::wagon(80)}, layout.at(b, 150));
    Train& ice_train = layout.train_record(ice);
    ice_train.name = "ICE";
    // Speed and target differ, so an answer that mixes them up fails its comparison.
    ice_train.speed = 87.6;
    ice_train.target_speed = 120;
    ice_train.status = TrainStatus::running();
    layout.train_record(cargo).name = "Cargo";

    p.infra.blocks.get(yard)->occupied = true;
    p.infra.blocks.get(yard)->reserved_by = cargo;
    p.infra.blocks.get(main_station)->reserved_by = 99;  // a train that is gone
    // Works on the joined track and its blocks, so it comes after both.
    rebuild_routes(p.infra, *p.listener);

    TravelRequest queued;
    queued.id = TravelRequestID(40);
    queued.locomotive_id = cargo;
    queued.target_block_id = main_station;
    queued.exit_side = BlockSide::End;
    // Put straight into the queue, so operations->calls starts out empty.
    p.supervisor.request_queue.push_back(queued);

    auto orders = std::make_unique<OrderStation>();
    // Taken before the move: the project owns the station from the next line on, and this pointer
    // lasts as long as the project keeps it.
    station = orders.get();
    p.command_station = std::move(orders);

    // From here p refers to a moved-from project; tests reach the live one through with().
    shared = std::make_shared<SharedProject>(std::move(layout.project()));
    state.project = shared;
    bridge = std::make_shared<RecordingConsoleBridge>(shared, &state);
    operations = std::make_unique<RecordingConsoleOperations>(&state);
    state.bridge = bridge;
    // A plain pointer, with the fixture as owner; the bridge is shared instead.
    state.operations = operations.get();
}

// A wrong kind is reported with the line and its text, and the text is still returned for the
// caller's own comparison.
std::string ConsoleTest::answer(std::string_view line) {
    const ConsoleOutcome outcome = run(line);
    EXPECT_EQ(outcome.kind, ConsoleOutcome::Kind::Answer) << line << ": " << outcome.text;
    return outcome.text;
}

std::string ConsoleTest::error(std::string_view line) {
    const ConsoleOutcome outcome = run(line);
    EXPECT_EQ(outcome.kind, ConsoleOutcome::Kind::Error) << line << ": " << outcome.text;
    return outcome.text;
}

}  // namespace ferrovanta::testing
