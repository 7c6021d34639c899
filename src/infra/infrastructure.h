#pragma once
// The track network of a project: seven stored members (written to files and
// undo snapshots) and a run-time part that is never written: the catalogue,
// the data derived from the stored members and the lists the audit and the
// loader keep for the page. Changes are reported to the project's listener
// (ProjectRuntime::listener), which callers pass in.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result.h"
#include "infra/actuator.h"
#include "infra/block.h"
#include "infra/connectivity.h"
#include "infra/connectivity_issue.h"
#include "infra/event_listener.h"
#include "infra/path_segment.h"
#include "infra/port_reference.h"
#include "infra/route.h"
#include "infra/sensor.h"
#include "infra/speed_limits.h"
#include "infra/track_instance.h"
#include "common/entity_manager.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"

namespace ferrovanta {

class TrackCatalog;

// A block's sensors when it works in point mode; {none, none, false} for a
// block in zone mode.
struct BlockPointMode {
    std::optional<SensorID> start_sensor;
    std::optional<SensorID> end_sensor;
    bool enabled = false;

    friend bool operator==(const BlockPointMode&, const BlockPointMode&) = default;
};

// Derived from the stored members and rebuilt after every load, undo and redo.
struct InfrastructureDerived {
    // Both directions of every link.
    std::unordered_map<PortReference, PortReference> port_links;
    // (bus, first, second) of a sensor's address -> the sensor.
    std::map<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>, SensorID> sensor_address_index;
    std::unordered_map<SensorID, std::vector<PathSegment>> sensor_spans;
    std::unordered_map<BlockID, BlockPointMode> block_point_modes;
    std::unordered_map<SensorID, std::vector<std::pair<BlockID, BlockSide>>> sensor_block_sides;
    // Every track on a block's track path -> the lowest such block.
    std::unordered_map<TrackID, BlockID> track_to_block;
    // Occupancy state that no rebuild touches.
    std::unordered_map<BlockID, bool> block_sensor_occupancy;
    std::set<BlockID> train_occupied_blocks;
};

struct Infrastructure {
    EntityManager<TrackID, TrackInstance> tracks;
    EntityManager<std::uint32_t, Connectivity> connectivities;
    EntityManager<BlockID, Block> blocks;
    EntityManager<SensorID, Sensor> sensors;
    EntityManager<ActuatorID, Actuator> actuators;
    SpeedLimits speed_limits;
    EntityManager<std::uint32_t, Level> levels;

    // ---- run time only
    std::shared_ptr<const TrackCatalog> catalog;
    InfrastructureDerived derived;
    // The routes between block ends as of the last rebuild (routes.h). A new
    // or read network starts with an empty table and the counter at 0.
    EntityManager<std::uint32_t, Route> routes;
    // The latest audit's findings, and the pieces the last load dropped.
    std::vector<ConnectivityIssue> connectivity_issues;
    std::vector<SkippedTrack> skipped_tracks;
};

// The stored members. `write_infrastructure`: the five collections always,
// "speed_limits" only when a map holds an entry, "levels" only when it holds a
// level (the counter alone does not count: an emptied collection starts again
// at 0). Read on either route, every member may be missing and an array holds
// up to seven; the run-time part of `infra` is left as it is, and on failure
// `infra` is unchanged.
template <>
struct JsonDescription<Infrastructure> {
    static constexpr auto record =
        json_record("struct Infrastructure",  //
                    json_field("tracks", &Infrastructure::tracks, JsonFieldKind::Defaulted),
                    json_field("connectivities", &Infrastructure::connectivities, JsonFieldKind::Defaulted),
                    json_field("blocks", &Infrastructure::blocks, JsonFieldKind::Defaulted),
                    json_field("sensors", &Infrastructure::sensors, JsonFieldKind::Defaulted),
                    json_field("actuators", &Infrastructure::actuators, JsonFieldKind::Defaulted),
                    json_field("speed_limits", &Infrastructure::speed_limits, JsonFieldKind::Defaulted,
                               JsonOmit::WhenEmpty),
                    json_field("levels", &Infrastructure::levels, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty))
            .read_whole();
};
FV_JSON_RECORD(Infrastructure);

void write_infrastructure(JsonWriter& w, const Infrastructure& infra);
// `read_infrastructure_str` (undo and redo snapshots) and
// `read_infrastructure_value` (project files): a network with empty derived data
// and the do-nothing listener, or the first error's text.
Result<Infrastructure> read_infrastructure_str(std::string_view text);
Result<Infrastructure> read_infrastructure_value(const JsonValue& value);

// Pushes the whole speed-limit record to the page ("infra.speedLimits").
void emit_speed_limits(const Infrastructure& infra, EventListener& listener);

}  // namespace ferrovanta
