/*
 * Rebuilds the tables worked out from sensors, blocks and joints: the address index, the sensor
 * spans, the point modes and the track -> block table. Each has a form that takes a shared
 * BlockPaths and a public one that makes its own for a single run. recompute_infrastructure runs
 * them in a fixed order: joints first, since the block searches walk them, then the track -> block
 * table, the routes that read it, and the sensor tables. A BlockPaths made before a change of
 * joints or blocks must not be used after it.
 */
#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "logger/logger.h"
#include "network/active_paths.h"
#include "network/blocks.h"
#include "network/block_path_cache.h"
#include "network/connectivity.h"
#include "network/tracks.h"

namespace ferrovanta {

namespace {

std::string sensor_id_text(SensorID id) { return fmt::format("SensorID({})", id.value); }

std::string sensor_list_text(const std::vector<SensorID>& ids) {
    std::string text = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) text += ", ";
        text += sensor_id_text(ids[i]);
    }
    return text + "]";
}

// Sensors nearer the block's start limit get smaller keys; none when the
// sensor's path is not on the block's way.
std::optional<double> point_key(BlockPaths& paths, BlockID block, const std::vector<TrackID>& tracks,
                                const Sensor& sensor) {
    auto direction = paths.direction_on_path(block, sensor.from.track_id, sensor.from.path_id);
    if (!direction) return std::nullopt;
    auto it = std::find(tracks.begin(), tracks.end(), sensor.from.track_id);
    if (it == tracks.end()) return std::nullopt;
    // The index in the track list weighs 1,000,000 per track, so the abscissa decides only between
    // sensors on the same track, as long as abscissas stay far below that. On a path run backwards
    // the sign turns: at index 2, abscissa 30 gives 1,999,970 and abscissa 50 gives 1,999,950, so
    // the sensor at 50 comes first.
    const double index = static_cast<double>(it - tracks.begin());
    const double along = *direction > 0 ? sensor.from.abscissa : -sensor.from.abscissa;
    return index * 1'000'000.0 + along;
}

void rebuild_sensor_index(Infrastructure& infra, Log& log, BlockPaths& paths) {
    InfrastructureDerived& derived = infra.derived;
    derived.sensor_address_index.clear();
    derived.sensor_spans.clear();
    // An ordered map, so that the warnings come out by track and then by path on every run.
    std::map<std::pair<std::uint32_t, std::uint64_t>, std::vector<SensorID>> sharing;

    for (const auto& [id, sensor] : infra.sensors.sorted()) {
        const SensorAddress& a = sensor->address;
        // An existing address is not replaced by emplace, so the ascending order of the sensors is
        // what leaves a shared address with the lowest id.
        derived.sensor_address_index.emplace(std::tuple{static_cast<std::uint8_t>(a.bus), a.first, a.second}, id);

        std::optional<std::vector<PathSegment>> segments;
        // A block's track path confines the search to its own tracks. A sensor without a block, or
        // with one whose track path failed (for instance because of a turnout), is searched
        // without that limit.
        const Result<std::vector<TrackID>>* block_tracks =
            sensor->block_id ? &paths.track_path(*sensor->block_id) : nullptr;
        if (block_tracks && *block_tracks) {
            segments = find_simple_path_between(infra, sensor->from, sensor->to,
                                                std::span<const TrackID>(**block_tracks));
        } else {
            segments = find_simple_path_between(infra, sensor->from, sensor->to);
        }
        if (!segments) continue;
        // Has to run before the segments are moved into the span table below.
        for (const PathSegment& segment : *segments)
            sharing[{segment.track_id.value, segment.path_id.value}].push_back(id);
        derived.sensor_spans.emplace(id, std::move(*segments));
    }

    for (const auto& [key, ids] : sharing) {
        if (ids.size() < 2) continue;
        log.warning("log.infrastructure.multiple_sensors",
                    {{"sensors", sensor_list_text(ids)},
                     {"track", fmt::format("TrackID({})", key.first)},
                     {"path", fmt::format("PathID({})", key.second)}},
                    "Infrastructure");
    }
}

void compute_block_point_mode(Infrastructure& infra, Log& log, BlockPaths& paths) {
    InfrastructureDerived& derived = infra.derived;
    derived.block_point_modes.clear();
    derived.sensor_block_sides.clear();

    std::unordered_map<BlockID, std::vector<const Sensor*>> by_block;
    // Ascending ids put the lower sensor first in each list, which the rule for equal keys relies
    // on.
    for (const auto& [id, sensor] : infra.sensors.sorted())
        if (sensor->block_id) by_block[*sensor->block_id].push_back(sensor);

    for (BlockID block : infra.blocks.sorted_ids()) {
        BlockPointMode mode;
        const std::vector<const Sensor*>& sensors = by_block[block];
        if (sensors.size() == 2 && sensors[0]->id != sensors[1]->id) {
            const auto& tracks = paths.track_path(block);
            if (tracks && !tracks->empty()) {
                auto first = point_key(paths, block, *tracks, *sensors[0]);
                auto second = point_key(paths, block, *tracks, *sensors[1]);
                // A sensor off the block's way has no key; the block then keeps the default mode
                // and neither sensor is given a side.
                if (first && second) {
                    // Equal keys: the lower sensor id (listed first) starts.
                    const bool swap = *second < *first;
                    // If sensor 3 has key 1,000,040 and sensor 8 has key 12, `swap` is true and
                    // sensor 8 becomes the start.
                    const SensorID start = swap ? sensors[1]->id : sensors[0]->id;
                    const SensorID end = swap ? sensors[0]->id : sensors[1]->id;
                    log.info("log.infrastructure.block_point_mode",
                             {{"block", std::to_string(block.value)},
                              {"start", "Some(" + sensor_id_text(start) + ")"},
                              {"end", "Some(" + sensor_id_text(end) + ")"}},
                             "Infrastructure");
                    mode = {start, end, true};
                    derived.sensor_block_sides[start].emplace_back(block, BlockSide::Start);
                    derived.sensor_block_sides[end].emplace_back(block, BlockSide::End);
                }
            }
        }
        derived.block_point_modes.emplace(block, mode);
    }
}

void refresh_track_to_block(Infrastructure& infra, BlockPaths& paths) {
    auto& table = infra.derived.track_to_block;
    table.clear();
    // Ascending ids and no replacement: a track on several blocks' paths
    // keeps the lowest block, as `block_of_track` answers.
    for (BlockID block : infra.blocks.sorted_ids()) {
        const auto& tracks = paths.track_path(block);
        // A block without a valid track path claims nothing, so a higher block may still take its
        // tracks.
        if (!tracks) continue;
        for (TrackID track : *tracks) table.emplace(track, block);
    }
}

}  // namespace

void rebuild_sensor_index(Infrastructure& infra, Log& log) {
    BlockPaths paths(infra);
    rebuild_sensor_index(infra, log, paths);
}

void compute_block_point_mode(Infrastructure& infra, Log& log) {
    BlockPaths paths(infra);
    compute_block_point_mode(infra, log, paths);
}

void refresh_track_to_block(Infrastructure& infra) {
    BlockPaths paths(infra);
    refresh_track_to_block(infra, paths);
}

JsonValue track_to_block_json(const Infrastructure& infra) {
    std::vector<std::pair<TrackID, BlockID>> entries(infra.derived.track_to_block.begin(),
                                                     infra.derived.track_to_block.end());
    // The table is unordered; sorting makes equal tables set their members in the same order, by
    // track id.
    std::sort(entries.begin(), entries.end());
    JsonValue object = JsonValue::object();
    for (const auto& [track, block] : entries) object.set(std::to_string(track.value), block.value);
    return object;
}

void rebuild_track_to_block(Infrastructure& infra, EventListener& listener) {
    refresh_track_to_block(infra);
    listener.emit_update("infra.trackToBlock", track_to_block_json(infra));
}

void recompute_infrastructure(Infrastructure& infra, EventListener& listener, Log& log,
                              const std::function<void(Infrastructure&)>& rebuild_routes) {
    // The joints and the track -> block table as the listener last heard of
    // them: a rebuild that gives them again reports nothing.
    const auto links_before = std::move(infra.derived.port_links);
    // A moved-from map has no guaranteed content, so this relies on both rebuilds clearing their
    // map before filling it. Nothing may read the table between here and its refresh below.
    const auto table_before = std::move(infra.derived.track_to_block);
    rebuild_port_links(infra);
    sync_every_track_path_from_actuators(infra, listener);
    // Every block's way, searched once for the three tables below; neither the
    // active paths nor the routes change it.
    BlockPaths paths(infra);
    // The routes read the track -> block table.
    refresh_track_to_block(infra, paths);
    if (infra.derived.track_to_block != table_before)
        listener.emit_update("infra.trackToBlock", track_to_block_json(infra));
    if (rebuild_routes) rebuild_routes(infra);
    rebuild_sensor_index(infra, log, paths);
    compute_block_point_mode(infra, log, paths);
    // Reported last, so a listener that reacts to the joints finds the routes and the derived
    // tables already rebuilt.
    if (infra.derived.port_links != links_before) listener.connections_updated(sorted_port_connections(infra));
}

}  // namespace ferrovanta
