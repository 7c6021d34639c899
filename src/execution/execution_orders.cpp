/*
 * Turns queued orders into changes of the model and into timed hardware actions, and sends an
 * action once its time has come. apply_execution_commands hands each order to the helper for its
 * type, and the helpers append what the hardware must do to state.scheduled. Orders are worked
 * through in sequence and share accessory_busy_until, so a turnout switched earlier in the queue
 * delays a train start that comes after it. run_due_action later passes one action to the station
 * and tells its caller whether to keep it. The remaining functions compute speed codes, accessory
 * outputs and the debug text.
 */
#include "execution/execution_orders.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <set>
#include <type_traits>
#include <utility>

#include "network/active_paths.h"
#include "project/project.h"
#include "rolling/calibration.h"

namespace ferrovanta {

namespace {

constexpr std::string_view kExecutionLogSource = "ExecutionManager";
constexpr auto kPulse = std::chrono::milliseconds(100);
constexpr auto kPulseSpacing = std::chrono::milliseconds(200);

// The target speed changes in the model whatever the mode. Outside Simulation the order also gives
// one drive per distinct decoder address in the composition, all with the same due time, so the
// locomotives of a multiple-unit train change speed together. An unknown train id is ignored.
void apply_train_speed(const SetTrainSpeed& order, ExecutionLoopState& state, Project& project, ExecutionMode mode) {
    Train* train = project.trains.get(order.train_id);
    if (!train) return;
    const double old = train->target_speed;
    train->target_speed = order.speed;
    if (order.speed != 0.0 && train->status.kind == TrainStatus::Kind::Stopped) train->status = TrainStatus::running();
    if (mode == ExecutionMode::Simulation) return;

    const Instant t = state.clock->monotonic_now();
    // A stop, or a new speed in the direction the decoder already runs, needs
    // no turnout to be set first; a start or a reversal waits for the pulses.
    const bool same_direction = old != 0.0 && ((old > 0.0) == (order.speed > 0.0));
    // With pulses scheduled until t + 400 ms, a start from 0 or a change from 200 to -200 is due
    // at t + 400 ms, while 200 to 300 and any stop are due at t.
    const Instant due = order.speed == 0.0 || same_direction ? t : std::max(t, state.accessory_busy_until);
    if (due > t) {
        // drive_due must describe the latest order only: an immediate drive removes the delay an
        // earlier one left, or the model would go on holding back a train that already runs.
        state.drive_due[order.train_id] = due;
    } else {
        state.drive_due.erase(order.train_id);
    }

    std::vector<LocomotiveDrive> drives;
    std::set<std::uint16_t> addresses;
    for (const auto& [loco_id, reversed] : composition_locomotives(train->composition)) {
        const Locomotive* loco = project.locomotives.get(LocomotiveID(loco_id));
        // The address set keeps one drive per decoder when several locomotives share an address;
        // the first one in the composition decides step and direction.
        if (!loco || !addresses.insert(loco->address).second) continue;
        const std::uint8_t step = speed_to_dcc_step(*loco, order.speed);
        // Direction is an exclusive-or of three facts. At speed 100, a locomotive placed reversed
        // with a normal decoder gives true != true, so it drives in reverse; if its decoder is
        // reversed as well, the two cancel out and it drives forward. Speed 0 counts as forward
        // travel.
        drives.push_back({loco->address, encode_speed_step(step, loco->speed_steps),
                          (order.speed >= 0.0) != (reversed != loco->decoder_reversed), loco->speed_steps});
    }
    // Consider a start due in 400 ms followed by a stop due now: if the start stayed in the list,
    // it would go out after the stop and set the train moving again.
    for (const LocomotiveDrive& drive : drives) {
        // A drive that has not gone out yet is outdated by this one.
        std::erase_if(state.scheduled, [&](const ScheduledAction& a) {
            const auto* old_drive = std::get_if<LocomotiveDrive>(&a.action);
            return old_drive && old_drive->address == drive.address;
        });
        state.scheduled.push_back({due, drive});
    }
}

// Functions do not wait for turnout pulses: the action is due at once. In modes other than Normal
// the order has no effect, since the model keeps nothing of it here.
void apply_locomotive_function(const SetLocomotiveFunction& order, ExecutionLoopState& state, Project& project,
                               ExecutionMode mode) {
    const Locomotive* loco = project.locomotives.get(order.locomotive_id);
    if (!loco || mode != ExecutionMode::Normal) return;
    state.scheduled.push_back(
        {state.clock->monotonic_now(), LocomotiveFunctionAction{loco->address, order.function, order.value}});
}

// The checks run in a fixed order: the actuator must exist, no train may stand on it, then the
// model changes, and only after that is the address judged for the hardware.
void apply_switch_actuator(const SwitchActuator& order, ExecutionLoopState& state, Project& project, Instant now,
                           ExecutionMode mode) {
    const Actuator* actuator = project.infra.actuators.get(order.actuator_id);
    Log& log = *project.log;
    if (!actuator) {
        log.error("log.execution.actuator_not_found", {{"id", fmt::format("ActuatorID({})", order.actuator_id.value)}},
                  kExecutionLogSource);
        return;
    }
    const std::uint32_t output = actuator_output(*actuator, order.state);
    const std::uint16_t address = actuator->address;
    const std::string id_text = std::to_string(order.actuator_id.value);
    const InteractionMode interaction = project.interaction_mode;
    // The check for a train on the turnout applies in Auto whatever the execution mode, and in
    // Simulation for every interaction mode but Edit. Switching by hand on the real layout is not
    // held back by it.
    if (interaction != InteractionMode::Edit &&
        (interaction == InteractionMode::Auto || mode == ExecutionMode::Simulation)) {
        if (auto train = train_on_actuator_track(project.infra, project.trains, order.actuator_id, order.state)) {
            log.error("log.execution.turnout_under_train", {{"actuator", id_text}, {"train", *train}},
                      kExecutionLogSource);
            return;
        }
    }
    // Set before the address checks, so an actuator with no usable address still shows its new
    // position in the model although nothing is sent.
    set_actuator_state(project.infra, *project.listener, order.actuator_id, order.state);
    const std::uint16_t max = project.command_station->max_accessory_address();
    if (mode != ExecutionMode::Normal) return;
    if (address == 0) {
        log.warning("log.execution.actuator_without_address", {{"actuator", id_text}}, kExecutionLogSource);
        return;
    }
    if (address > max) {
        log.warning("log.execution.actuator_address_out_of_range",
                    {{"actuator", id_text}, {"address", std::to_string(address)}, {"max", std::to_string(max)}},
                    kExecutionLogSource);
        return;
    }
    // Pulses never overlap. Two switches ordered at 0 ms on an idle layout give on at 0, off at
    // 100, on at 200, off at 300, and accessory_busy_until ends at 400 ms.
    const Instant t = std::max(now, state.accessory_busy_until);
    state.scheduled.push_back({t, ActuatorAction{address, output, true}});
    state.scheduled.push_back({t + kPulse, ActuatorAction{address, output, false}});
    state.accessory_busy_until = t + kPulseSpacing;
}

// Splits the time since the clock's epoch into whole seconds and the rest: 12.5 s reads secs: 12,
// nanos: 500000000.
std::string instant_text(Instant t) {
    const auto since = t.time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    return fmt::format("Instant {{ secs: {}, nanos: {} }}", secs.count(), nanos.count());
}

std::string action_text(const HardwareAction& action) {
    return std::visit(
        [](const auto& a) -> std::string {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, ActuatorAction>) {
                return fmt::format("Actuator {{ address: {}, output: {}, activate: {} }}", a.address, a.output,
                                   a.activate);
            } else if constexpr (std::is_same_v<A, LocomotiveDrive>) {
                return fmt::format(
                    "Locomotive(LocomotiveDrive {{ address: {}, speed: {}, forward: {}, speed_steps: {} }})",
                    a.address, a.speed, a.forward, a.speed_steps);
            } else {
                return fmt::format("LocomotiveFunction {{ address: {}, index: {}, value: {} }}", a.address, a.index,
                                   function_value_name(a.value));
            }
        },
        action);
}

}  // namespace

void apply_execution_commands(std::vector<ExecutionCommand> orders, ExecutionLoopState& state, Project& project,
                              Instant now, ExecutionMode mode) {
    for (const ExecutionCommand& order : orders) {
        std::visit(
            [&](const auto& o) {
                using O = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<O, SetTrainSpeed>) {
                    apply_train_speed(o, state, project, mode);
                } else if constexpr (std::is_same_v<O, SwitchActuator>) {
                    apply_switch_actuator(o, state, project, now, mode);
                } else {
                    apply_locomotive_function(o, state, project, mode);
                }
            },
            order);
    }
}

bool run_due_action(Instant now, const CommandStation& station, Log& log, const ScheduledAction& scheduled) {
    // An action whose time equals `now` is already due.
    if (scheduled.time > now) return true;
    log.debug("log.execution.scheduled_action", {{"action", scheduled_action_text(scheduled)}}, kExecutionLogSource);
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, ActuatorAction>) {
                station.set_turnout(a.address, a.output, a.activate ? TurnoutOrder::Activate : TurnoutOrder::Deactivate);
            } else if constexpr (std::is_same_v<A, LocomotiveDrive>) {
                station.drive_locomotive(a.address, a.speed, a.forward ? DriveDirection::Forward : DriveDirection::Reverse,
                                         a.speed_steps);
            } else {
                station.set_function(a.address, a.index, a.value);
            }
        },
        scheduled.action);
    return false;
}

// Step 0 is code 0 in each mode. With 14 steps, step 1 becomes 2 and step 14 becomes 15; with 128,
// step 126 becomes 127 and higher steps stay there.
std::uint8_t encode_speed_step(std::uint8_t step, std::uint16_t speed_steps) {
    if (step == 0) return 0;
    switch (speed_steps) {
        case 14: return static_cast<std::uint8_t>(std::min(step + 1, 15));
        case 28: {
            // Steps go in pairs that share the upper bits: step 1 gives 4 >> 1 = 2, step 2 gives 5
            // >> 1 = 2 with bit 4 set, so 0x12, and step 28 gives 15 with bit 4 set, so 0x1F.
            const auto code = static_cast<std::uint8_t>(static_cast<std::uint8_t>(step + 3) >> 1);
            return (step % 2 == 0) ? static_cast<std::uint8_t>(code | 0x10) : code;
        }
        case 128: return static_cast<std::uint8_t>(std::min(step + 1, 127));
        default: return step;
    }
}

std::uint32_t actuator_output(const Actuator& actuator, std::string_view position) {
    const bool binary = actuator.kind == ActuatorKind::Binary;
    // An explicit mapping wins over the rules below. Inversion applies to binary actuators only
    // and swaps 0 and 1; any mapped value other than 0 becomes 0.
    if (auto mapped = actuator.mapping.find(std::string(position)); mapped != actuator.mapping.end()) {
        if (binary && actuator.is_inverted) return mapped->second == 0 ? 1 : 0;
        return mapped->second;
    }
    // Without a mapping, "Straight" is output 0 and any other position is 1; an inverted actuator
    // has them the other way round.
    if (binary) return (position == "Straight") == actuator.is_inverted ? 1 : 0;
    std::string_view digits = position;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // Other kinds name their position by a decimal number, so "3" and "+3" give 3. The empty text
    // needs its own test because all_of accepts an empty range. Anything else, such as "-1" or
    // "3a", falls back to 0, as does a number too large for 32 bits.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && end == digits.data() + digits.size() ? value : 0;
}

std::string scheduled_action_text(const ScheduledAction& action) {
    return fmt::format("ScheduledAction {{ time: {}, action: {} }}", instant_text(action.time), action_text(action.action));
}

}  // namespace ferrovanta
