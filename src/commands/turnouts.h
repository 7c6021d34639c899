#pragma once
// The page's commands on turnouts and their motors: reading the actuators,
// switching one motor, configuring it, and choosing a piece's path, which
// queues one order per motor for the execution step. The console's turnout
// command runs `switch_actuator_state` too. Every body here is called with
// the project lock held and marks the project dirty when it succeeds; the
// title and the Edit menu follow after the command.

#include <cstdint>
#include <map>
#include <string>

#include "commands/dispatcher.h"
#include "common/result.h"
#include "infra/actuator.h"
#include "infra/ids.h"

namespace ferrovanta {

class SharedLocale;
class Shell;
struct Project;

struct ConfigureActuatorArgs {
    std::uint32_t id = 0;
    std::string label;
    std::uint16_t address = 0;
    ActuatorKind kind = ActuatorKind::Binary;
    bool is_inverted = false;
    std::map<std::string, std::uint32_t> mapping;
    bool commit = false;
};

template <>
struct JsonDescription<ConfigureActuatorArgs> {
    static constexpr auto record = json_record("configure_actuator",  //
                                               json_field("id", &ConfigureActuatorArgs::id),
                                               json_field("label", &ConfigureActuatorArgs::label),
                                               json_field("address", &ConfigureActuatorArgs::address),
                                               json_field("kind", &ConfigureActuatorArgs::kind),
                                               json_field("isInverted", &ConfigureActuatorArgs::is_inverted),
                                               json_field("mapping", &ConfigureActuatorArgs::mapping),
                                               json_field("commit", &ConfigureActuatorArgs::commit));
};

// `switch_actuator_state`: refused in Auto, for an unknown actuator ("Actuator
// not found", before any undo step) and under a train that needs the motor
// elsewhere; otherwise "history.switch_actuator", the position at once and, in
// Normal execution, one order so the step drives the accessory.
Result<void> switch_actuator_state(const SharedLocale& locale, Project& project, ActuatorID id,
                                   std::string position);

// `configure_actuator_body`: a commit takes "history.configure_actuator" and
// marks the project dirty; without one the change is only shown
// ("infra-updated") and leaves the undo stack and the dirty flag alone.
Result<void> configure_actuator_body(Shell& shell, Project& project, ConfigureActuatorArgs args);

// `switch_turnout_to_path`: checks the piece, its definition and the index
// before anything, runs the train guard for every motor the path needs, then
// takes "history.switch_turnout" and queues one order per motor in the byte
// order of their roles, in both execution modes; a path that needs no motor
// becomes active at once. A needed role without a motor on the piece refuses
// after the undo step.
Result<void> switch_turnout_to_path(const SharedLocale& locale, Project& project, TrackID track,
                                    std::uint32_t path_index);
// `activate_track_path`: refused in Auto (before any lookup), else the above.
Result<void> activate_track_path(const SharedLocale& locale, Project& project, TrackID track,
                                 std::uint32_t path_index);
// `activate_track_next_path`: the path after the active one, round to the
// first (the second when the active path is not the piece's). A piece without
// paths is left alone with no undo step.
Result<void> activate_track_next_path(const SharedLocale& locale, Project& project, TrackID track);

// The reads and the switching commands above.
void register_turnout_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
