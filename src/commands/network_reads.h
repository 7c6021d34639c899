#pragma once
// Replies of the network reads, built from the project's track network. A
// wrapper copies what it needs under the project lock and writes the reply
// after releasing it; the copies here are plain values for that reason.

#include <string>
#include <vector>

#include "infra/infrastructure.h"

namespace ferrovanta {

// get_all_tracks: every track piece, ascending id.
std::vector<TrackInstance> copy_tracks_sorted(const Infrastructure& infra);
std::string tracks_reply(const std::vector<TrackInstance>& tracks);

// The records of get_all_sensors, get_all_blocks, get_all_actuators: ascending id.
std::string sensors_reply(const Infrastructure& infra);
std::string blocks_reply(const Infrastructure& infra);
std::string actuators_reply(const Infrastructure& infra);
// get_all_connections: each connection as the pair of its ends, by connection id,
// the form the page's "infra.connections" events carry.
std::string connections_reply(const Infrastructure& infra);
// get_all_sensor_segments: {sensor id: [[track, path, from, to], ...]}.
std::string sensor_segments_reply(const Infrastructure& infra);
// get_all_track_to_block: {track id: block id}.
std::string track_to_block_reply(const Infrastructure& infra);
// get_speed_limits: the stored record.
std::string speed_limits_reply(const Infrastructure& infra);

}  // namespace ferrovanta
