#pragma once
// From orders to the command station: the step turns each waiting
// ExecutionCommand into timed hardware actions (accessory pulses one after
// another, drives that wait behind them only when a train starts or reverses,
// one drive per decoder address) and later sends the due ones. In Simulation
// an order only changes the model. Everything runs under the project lock.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/clock.h"
#include "execution/auto_speeds.h"
#include "execution/execution_command.h"
#include "execution/station_reports.h"
#include "infra/actuator.h"
#include "logger/logger.h"
#include "project/modes.h"
#include "rolling/locomotive_view.h"
#include "rolling/train.h"
#include "stations/command_station.h"

namespace ferrovanta {

struct Project;

using Instant = std::chrono::steady_clock::time_point;

// One pulse edge of an accessory decoder: `set_turnout`.
struct ActuatorAction {
    std::uint16_t address = 0;
    std::uint32_t output = 0;
    bool activate = false;
    friend bool operator==(const ActuatorAction&, const ActuatorAction&) = default;
};

// `drive_locomotive`; `speed` is already encoded for `speed_steps`.
struct LocomotiveDrive {
    std::uint16_t address = 0;
    std::uint8_t speed = 0;
    bool forward = true;
    std::uint16_t speed_steps = 0;
    friend bool operator==(const LocomotiveDrive&, const LocomotiveDrive&) = default;
};

// `set_function`.
struct LocomotiveFunctionAction {
    std::uint16_t address = 0;
    std::uint8_t index = 0;
    FunctionValue value = FunctionValue::On;
    friend bool operator==(const LocomotiveFunctionAction&, const LocomotiveFunctionAction&) = default;
};

using HardwareAction = std::variant<ActuatorAction, LocomotiveDrive, LocomotiveFunctionAction>;

struct ScheduledAction {
    Instant time;
    HardwareAction action;
    friend bool operator==(const ScheduledAction&, const ScheduledAction&) = default;
};

// What the step thread keeps from one step to the next. A project that
// replaces the open one meets the same state, except for its orders: those of
// the old project are forgotten when the step first sees the new one.
struct ExecutionLoopState {
    // The values last pushed to the page; none until the first push.
    std::optional<std::map<std::string, ConnectionStatus>> last_station_statuses;
    std::optional<std::map<std::string, TrackPowerState>> last_track_powers;
    std::optional<std::map<std::string, std::optional<std::uint8_t>>> last_station_details;
    std::optional<std::vector<MissingLocomotive>> last_missing_locomotives;
    std::optional<AutoSpeeds> last_auto_speeds;

    std::vector<ScheduledAction> scheduled;  // in push order
    Instant accessory_busy_until;            // end of the pulses already scheduled
    std::map<std::uint32_t, Train> published_trains;
    // The views of each train last sent to the page whole: a train whose
    // views differ from them only where it stands goes as a move.
    std::map<std::uint32_t, PublishedViews> sent_views;
    // A train whose latest drive goes out later: when it does. The model
    // does not move the train on the real layout before then.
    std::map<std::uint32_t, Instant> drive_due;
    // The project these orders belong to; none before the first step.
    std::optional<std::uint64_t> project_generation;

    // "The current instant" wherever an order reads it anew.
    Clock* clock = &system_clock();
};

// `apply_execution_commands`: converts the orders in order. `now` is the
// step's instant, `mode` the execution mode the step read.
void apply_execution_commands(std::vector<ExecutionCommand> orders, ExecutionLoopState& state, Project& project,
                              Instant now, ExecutionMode mode);

// `run_due_action`: a due action is logged (Debug) and sent, and answers false
// (drop it); one that is not due yet answers true (keep it).
bool run_due_action(Instant now, const CommandStation& station, Log& log, const ScheduledAction& action);

// `encode_speed_step`: the DCC speed code of step `step` in a speed-step mode;
// 1 stays free for the emergency stop in 14 and 128 steps, and the 28-step
// code carries its lowest bit in bit 4. Other modes take the step as it is.
std::uint8_t encode_speed_step(std::uint8_t step, std::uint16_t speed_steps);

// `actuator_output`: the output value that sets the actuator to `position`.
std::uint32_t actuator_output(const Actuator& actuator, std::string_view position);

// The debug text logged for a sent action, such as
// ScheduledAction { time: Instant { secs: 12, nanos: 5000 }, action:
// Actuator { address: 5, output: 1, activate: true } }.
std::string scheduled_action_text(const ScheduledAction& action);

}  // namespace ferrovanta
