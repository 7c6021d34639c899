/*
 * Switches the project's execution and interaction modes and carries out what each switch means
 * for trains, actuators and simulated sensors. Each body takes the project lock once and keeps it
 * to its end, so other lock holders never see a half-finished switch. The command handlers call
 * the bodies directly, while the request functions run the same bodies on the main thread and
 * refresh the host afterwards. The resync and stop orders are appended to pending_commands, not
 * sent from here.
 */
#include "commands/modes.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "app_setup/main_thread_bridge.h"
#include "commands/dispatcher.h"
#include "commands/state_keys.h"
#include "logger/logger.h"
#include "services/neighbours.h"
#include "supervisor/project_travels.h"
#include "project/shared_project.h"
#include "shell/command_router.h"
#include "services/services.h"

namespace ferrovanta {

namespace {

// A 64-bit count has at most 20 digits, so 24 characters always suffice and the error code can be
// ignored. to_chars writes no terminating zero, hence the string is built from both ends.
std::string decimal(std::size_t n) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    (void)ec;
    return std::string(buf, end);
}

}  // namespace

std::vector<ActuatorID> collect_actuator_ids(const EntityManager<ActuatorID, Actuator>& actuators) {
    return actuators.sorted_ids();
}

Result<void> apply_execution_mode(ProjectNeighbours& neighbours, SharedProject& shared, ExecutionMode mode) {
    auto project = shared.lock();
    // No comparison with the old mode: setting it again restarts the station
    // and resends everything, which is how the user forces a resync.
    project->mode = mode;
    project->listener->execution_mode_updated(mode);
    // Must follow the store above: the project handed over already carries the new mode.
    restart_command_station(neighbours, *project);
    if (mode == ExecutionMode::Simulation) {
        neighbours.simulate_sensors_from_trains(*project);
    } else {
        project->log->info("log.project.sync_hardware", {}, "Project");
        // Trains with a target of 0 get an order too, so a real one that is still rolling is told
        // to stop.
        for (const auto& [id, train] : project->trains.sorted()) {
            project->pending_commands.push_back(SetTrainSpeed{id, train->target_speed});
        }
        for (ActuatorID id : collect_actuator_ids(project->infra.actuators)) {
            const Actuator* actuator = project->infra.actuators.get(id);
            project->pending_commands.push_back(
                SwitchActuator{id, actuator ? actuator->state : std::string("Straight")});
        }
    }
    project->dirty = true;
    return {};
}

void apply_interaction_mode(ProjectNeighbours& neighbours, SharedProject& shared, InteractionMode mode) {
    auto project = shared.lock();
    // Read before the new mode is stored, because both transitions below compare against it. Going
    // from Auto to Edit under Normal execution takes both: travels are cancelled first, then any
    // target speed still left is brought to zero.
    const InteractionMode current = project->interaction_mode;

    if (current == InteractionMode::Auto && mode != InteractionMode::Auto) {
        // The ids are copied out first, since cancelling gets the whole project and removing an
        // entry from active_travels would upset a loop running over it.
        std::vector<std::uint32_t> travelling;
        for (const auto& entry : project->supervisor.active_travels) travelling.push_back(entry.first);
        for (std::uint32_t train_id : travelling) stop_and_cancel_travel(*project, train_id);
        if (!travelling.empty()) {
            project->log->info("log.execution.travels_cancelled_leaving_auto",
                               {{"count", decimal(travelling.size())}}, "Supervisor");
        }
    }

    // In Normal mode the real trains would keep running while the user edits
    // the track under them. A NaN target counts as moving.
    if (mode == InteractionMode::Edit && current != InteractionMode::Edit &&
        project->mode == ExecutionMode::Normal) {
        for (std::uint32_t id : project->trains.sorted_ids()) {
            Train& train = *project->trains.get(id);
            if (train.target_speed == 0.0) continue;
            project->pending_commands.push_back(SetTrainSpeed{id, 0.0});
            // The target is cleared along with the queued stop. Left at its old value, it would be
            // sent again by the next switch to Normal execution and start the train during the
            // edit.
            train.target_speed = 0.0;
        }
    }

    project->interaction_mode = mode;
    project->listener->interaction_mode_updated(mode);
    // Depends only on the new mode: setting Auto while already in Auto skips both transitions
    // above but still refreshes the sensors.
    if (mode == InteractionMode::Manual || mode == InteractionMode::Auto) {
        neighbours.simulate_sensors_from_trains(*project);
    }
}

Result<void> request_execution_mode(Shell& shell, const Services& services, SharedProject& shared,
                                    ExecutionMode mode) {
    // Capturing by reference is sound only because the call waits for the lambda to finish; a
    // version that returned early would leave the references dangling.
    return call_on_main_thread(shell, [&services, &shared, mode] {
        auto done = apply_execution_mode(services.neighbours(), shared, mode);
        // Runs once the body has returned and thereby released the project lock.
        refresh_host(services, shared);
        return done;
    });
}

Result<void> request_interaction_mode(Shell& shell, const Services& services, SharedProject& shared,
                                      InteractionMode mode) {
    return call_on_main_thread(shell, [&services, &shared, mode]() -> Result<void> {
        apply_interaction_mode(services.neighbours(), shared, mode);
        refresh_host(services, shared);
        return {};
    });
}

void register_mode_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("get_execution_mode", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        const ExecutionMode mode = (*shared)->with([](Project& p) { return p.mode; });
        return json_string(execution_mode_name(mode));
    });
    (void)dispatcher.add("get_interaction_mode", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        const InteractionMode mode = (*shared)->with([](Project& p) { return p.interaction_mode; });
        return json_string(interaction_mode_name(mode));
    });
    (void)dispatcher.add("set_execution_mode", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto mode = ctx.arg<ExecutionMode>("mode");
        if (!mode) return Err(mode.error());
        auto done = apply_execution_mode(ctx.services().neighbours(), **shared, *mode);
        if (!done) return Err(json_string(done.error()));
        return std::string("null");
    });
    (void)dispatcher.add("set_interaction_mode", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto mode = ctx.arg<InteractionMode>("mode");
        if (!mode) return Err(mode.error());
        apply_interaction_mode(ctx.services().neighbours(), **shared, *mode);
        return std::string("null");
    });
}

}  // namespace ferrovanta
