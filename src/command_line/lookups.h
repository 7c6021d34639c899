#pragma once
// How the console names things: a locomotive by name or DCC address, a train
// by name or by one of its locomotives, a block by name, a turnout by address
// or label and its state by the track piece's word, a sensor by its bus
// address. Every resolver reads the project under the caller's lock and
// changes nothing; its error is the command's whole error text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "infra/ids.h"
#include "infra/sensor.h"
#include "project/project.h"

namespace ferrovanta {

Result<LocomotiveID> resolve_console_locomotive(const Project& project, std::string_view text);
Result<std::uint32_t> resolve_console_train(const Project& project, std::string_view text);
Result<BlockID> resolve_console_block(const Project& project, std::string_view name);
Result<ActuatorID> resolve_console_turnout(const Project& project, std::string_view text);
// The state as the turnout's track piece spells it ("Thrown" for "thrown").
Result<std::string> resolve_turnout_state(const Project& project, ActuatorID actuator, std::string_view word);

// The train (lowest id) whose composition holds the locomotive.
std::optional<std::uint32_t> console_train_of_locomotive(const Project& project, LocomotiveID locomotive);

// "zeno:3:12", "rbus:1:5", "s88:2:16", "rs:1:4".
Result<SensorAddress> parse_sensor_address(std::string_view text);
// The sensor with that address (the lowest id when several share it).
const Sensor* find_sensor_by_address(const Infrastructure& infra, const SensorAddress& address);

}  // namespace ferrovanta
