#pragma once
// Sensors set from the trains, for the Simulation mode: the stretches a sensor
// watches, the test between a train's stretch and a sensor's, and the pass
// that sets every sensor from where the trains stand. The caller holds the
// project lock.

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/entity_manager.h"
#include "infra/infrastructure.h"
#include "infra/path_segment.h"
#include "network/track_span.h"

namespace ferrovanta {

struct Project;

// `sensor_detection_spans`: the sensor's stored segments with their tracks'
// length scales; empty without an entry.
std::vector<TrackSpan> sensor_detection_spans(const Infrastructure& infra, SensorID sensor);

// `detection_hit`: the same track, and either other paths of it or closed
// abscissa ranges that meet (touching ends count).
bool detection_hit(const TrackSpan& train, const TrackSpan& sensor);

// `collect_block_or_sensor_ids`: every key, in no defined order.
template <class K, class T>
std::vector<std::uint32_t> collect_block_or_sensor_ids(const EntityManager<K, T>& collection) {
    std::vector<std::uint32_t> ids;
    ids.reserve(collection.size());
    for (const auto& entry : collection) ids.push_back(entity_detail::raw(entry.first));
    return ids;
}

// The detection spans of a step's trains grouped by track, so that each
// sensor looks only at the trains on its own tracks.
class TrainDetection {
public:
    void add(const std::vector<TrackSpan>& spans);
    // Whether some train span and some of the sensor's segments give a hit.
    bool hits(const std::vector<PathSegment>& sensor) const;

private:
    std::unordered_map<TrackID, std::vector<TrackSpan>> by_track_;
};

// Every sensor in ascending id with whether the trains cover it.
std::vector<std::pair<SensorID, bool>> detect_sensors(const Infrastructure& infra, const TrainDetection& trains);

// `simulate_sensors_from_trains`: in Simulation only; refreshes every train's
// footprint, then sets every sensor, in ascending id, with raw level "covered
// by a train" and no direction. Every sensor is reported and every block with
// sensors decided again, changed or not.
void simulate_sensors_from_trains(Project& project);

}  // namespace ferrovanta
