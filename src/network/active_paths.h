#pragma once
// Turnout motors and the path a piece is set to: the active path follows the
// motors' positions, and a motor under a train that needs it elsewhere is not
// moved in the modes where trains run. Called with the project lock held.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/result.h"
#include "infra/actuator.h"
#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "rolling/train.h"

namespace ferrovanta {

class SharedLocale;
struct Project;

// `set_actuator_state`: stores the position (any text), reports
// `actuator_updated` and re-derives the piece's active path. An unknown id is
// ignored.
void set_actuator_state(Infrastructure& infra, EventListener& listener, ActuatorID id, std::string position);
// `sync_track_path_from_actuators`: keeps the active path while its motors
// agree with it, else takes the first path whose motors agree, else the first
// path when it needs no motor; `track_updated` when it changes.
void sync_track_path_from_actuators(Infrastructure& infra, EventListener& listener, TrackID track);
// The same for every piece in ascending id order, each piece's motors found
// in one pass over the motors (the network rebuild).
void sync_every_track_path_from_actuators(Infrastructure& infra, EventListener& listener);
// `set_actuator_config`: label, address, kind, inversion and mapping; the
// address counts as chosen once a commit has happened. The path is not synced.
Result<void> set_actuator_config(Infrastructure& infra, EventListener& listener, ActuatorID id, std::string label,
                                 std::uint16_t address, ActuatorKind kind, bool is_inverted,
                                 std::map<std::string, std::uint32_t> mapping, bool commit);
// `set_active_path_index`: the path at that position of the definition
// becomes active; the motors are left alone.
Result<void> set_active_path_index(Infrastructure& infra, EventListener& listener, TrackID track,
                                   std::uint32_t index);
// `train_on_actuator_track`: the label of a train standing on the piece on a
// path that needs this motor in another position, or none. When several do,
// the lowest train id is named.
std::optional<std::string> train_on_actuator_track(const Infrastructure& infra, const TrainManager& trains,
                                                   ActuatorID id, const std::string& position);
// `check_turnout_under_train`: the guard in the modes where trains run (Auto,
// and Manual in Simulation); the refusal is the finished text in the user's
// language.
Result<void> check_turnout_under_train(const SharedLocale& locale, const Project& project, ActuatorID id,
                                       const std::string& position);

}  // namespace ferrovanta
