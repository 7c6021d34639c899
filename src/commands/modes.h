#pragma once
// Switching the execution and interaction modes: the two bodies (run by the
// page's commands and, through the main-thread bridge, by the console) and the
// page's four mode commands.

#include <vector>

#include "common/result.h"
#include "infra/actuator.h"
#include "infra/ids.h"
#include "common/entity_manager.h"
#include "project/modes.h"

namespace ferrovanta {

class CommandDispatcher;
class ProjectNeighbours;
class Services;
class Shell;
class SharedProject;

// Stores the mode (also when unchanged), tells the page, restarts the station
// and then either simulates the sensors (Simulation) or queues the orders that
// bring the real layout in line with the project (Normal); marks the project
// dirty. All under the project lock. Never fails.
Result<void> apply_execution_mode(ProjectNeighbours& neighbours, SharedProject& shared, ExecutionMode mode);

// Leaving Auto cancels the active travels; entering Edit in Normal mode stops
// the moving trains; then the mode is stored and the page told, and Manual or
// Auto refresh the simulated sensors. All under the project lock; nothing is
// marked dirty and no mode is refused.
void apply_interaction_mode(ProjectNeighbours& neighbours, SharedProject& shared, InteractionMode mode);

// The console's way to the two bodies: each runs on the main thread, as the
// page's commands do, with the host refreshed after it, and is waited for.
// Fails only when the main thread cannot run it (the main-thread bridge's
// texts). Never called under the project lock.
Result<void> request_execution_mode(Shell& shell, const Services& services, SharedProject& shared,
                                    ExecutionMode mode);
Result<void> request_interaction_mode(Shell& shell, const Services& services, SharedProject& shared,
                                      InteractionMode mode);

// The actuators' ids in the order the resync visits them (ascending).
std::vector<ActuatorID> collect_actuator_ids(const EntityManager<ActuatorID, Actuator>& actuators);

// get_execution_mode, get_interaction_mode, set_execution_mode, set_interaction_mode.
void register_mode_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
