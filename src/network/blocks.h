#pragma once
// The network data derived from blocks and sensors (sensor address index,
// sensor spans, point-mode blocks, the track -> block table) and the full
// rebuild of every derived member after a load, an undo, a redo or a repair.
// Nothing here is saved; everything runs with the project lock held.

#include <functional>

#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "logger/logger.h"

namespace ferrovanta {

// `rebuild_sensor_index`: the address index (a shared address keeps its
// lowest sensor id) and each sensor's covered stretches; warns about track
// paths that several sensors (or one sensor twice) cover.
void rebuild_sensor_index(Infrastructure& infra, Log& log);
// `compute_block_point_mode`: a block with exactly two sensors on its track
// path works in point mode; every block gets an entry.
void compute_block_point_mode(Infrastructure& infra, Log& log);
// `rebuild_track_to_block`: every track on a block's track path -> the
// lowest such block id; pushed to the page as "infra.trackToBlock".
void rebuild_track_to_block(Infrastructure& infra, EventListener& listener);
// Only the table, for changes that tell the page themselves later.
void refresh_track_to_block(Infrastructure& infra);
// The table as the page receives it: {"<track id>": block id, ...}.
JsonValue track_to_block_json(const Infrastructure& infra);

// `recompute_infrastructure`: port links, active paths, the track -> block
// table, routes (through `rebuild_routes`, which read the table), sensor
// index, point-mode blocks, then the connections list to the listener.
void recompute_infrastructure(Infrastructure& infra, EventListener& listener, Log& log,
                              const std::function<void(Infrastructure&)>& rebuild_routes);

}  // namespace ferrovanta
