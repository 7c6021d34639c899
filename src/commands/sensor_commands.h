#pragma once
// The page's commands on sensors: the reads (sensors, their covered stretches
// and the track -> block table), creating, editing and deleting a sensor, and
// the simulated toggle that travels through the hardware event loop.

#include <optional>

#include "common/result.h"
#include "infra/ids.h"
#include "infra/network_position.h"
#include "infra/sensor.h"
#include "json/record.h"

namespace ferrovanta {

class CommandDispatcher;
class SharedEventTx;
struct Project;

// What create_sensor and update_sensor set.
struct SensorArgs {
    SensorAddress address;
    bool is_inverted = false;
    NetworkPosition from;
    NetworkPosition to;
    std::optional<BlockID> block_id;
};

template <>
struct JsonDescription<SensorArgs> {
    static constexpr auto record = json_record("create_sensor",  //
                                               json_field("address", &SensorArgs::address),
                                               json_field("isInverted", &SensorArgs::is_inverted),
                                               json_field("from", &SensorArgs::from),
                                               json_field("to", &SensorArgs::to),
                                               json_field("blockId", &SensorArgs::block_id, JsonFieldKind::Optional));
};

// The bodies, under the project lock held by the caller. The edits push their
// undo step first (it stays when the sensor is not found) and rebuild only
// the address index and the spans; the point-mode table keeps its verdicts.
Result<SensorID> create_sensor_body(Project& project, const SensorArgs& args);
Result<void> update_sensor_body(Project& project, SensorID id, const SensorArgs& args);
Result<void> delete_sensor_body(Project& project, SensorID id);
// Sends the level that flips the sensor as a simulated event; changes nothing
// itself. Errors: "Sensor not found", "Failed to send simulated sensor event".
Result<void> toggle_sensor_body(Project& project, SharedEventTx& events, SensorID id);

void register_sensor_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
