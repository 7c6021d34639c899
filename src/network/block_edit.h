#pragma once
// Creating a block and moving its two ends, carrying along the sensors that
// sat on the old ends so that they keep covering the same end (or the whole
// block). The caller holds the project lock and takes the undo step.

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "infra/network_position.h"
#include "infra/port_reference.h"
#include "logger/logger.h"
#include "network/connectivity.h"
#include "network/tracks.h"

namespace ferrovanta {

// `create_block`: a free, unreserved block with the ends and name as given
// (nothing is checked); reported, then the point-mode table, the
// track -> block table (pushed) and the routes are rebuilt.
Result<BlockID> create_block(Infrastructure& infra, EventListener& listener, Log& log, std::string name, PortReference from,
                             PortReference to, const RouteRebuild& rebuild_routes);

// `update_block_boundaries`: the new ends always stay (reported at once);
// the block's sensors are moved when the way between the new ends and both
// end positions can be found; then the sensor index, every sensor of the
// block (ascending id), the point-mode table, the track -> block table and
// the routes. "Block not found" for an unknown id.
Result<void> update_block_boundaries(Infrastructure& infra, EventListener& listener, Log& log, BlockID id, PortReference from,
                                     PortReference to, const RouteRebuild& rebuild_routes);

// `boundary_position_of_port`: where a block end lies on the path the block
// uses through it (the first of `pairs` on that track with that end, else the
// first path of the piece with that end): abscissa 0 at the path's from-port,
// else its nominal length. None when the piece, its definition, such a path
// or its length is unknown.
std::optional<NetworkPosition> boundary_position_of_port(const Infrastructure& infra, PortID port, TrackID track,
                                                         const std::vector<TrackPathPair>& pairs);

// `sensor_coverage_length`: the length of the sensor's indexed spans when
// above 0, else the distance between its two stored abscissae; 0 for an
// unknown sensor.
double sensor_coverage_length(const Infrastructure& infra, SensorID sensor);

}  // namespace ferrovanta
