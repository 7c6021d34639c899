/*
 * Derives sensor levels from where the trains stand, for simulation mode.
 * simulate_sensors_from_trains gathers the detection spans of all trains into one TrainDetection,
 * detect_sensors tests each sensor's stored spans against it, and the results go through
 * set_sensor_state like any other level, so blocks follow from them.
 */
#include "network/simulated_sensors.h"

#include <algorithm>

#include "network/occupancy.h"
#include "network/tracks.h"
#include "project/project.h"
#include "rolling/detection.h"
#include "rolling/footprint.h"

namespace ferrovanta {

std::vector<TrackSpan> sensor_detection_spans(const Infrastructure& infra, SensorID sensor) {
    std::vector<TrackSpan> out;
    auto spans = infra.derived.sensor_spans.find(sensor);
    if (spans == infra.derived.sensor_spans.end()) return out;
    out.reserve(spans->second.size());
    for (const PathSegment& s : spans->second)
        out.push_back(TrackSpan{s.path_id, s.from, s.to, track_length_scale(infra, s.track_id, s.path_id), s.track_id});
    return out;
}

bool detection_hit(const TrackSpan& train, const TrackSpan& sensor) { return spans_touch(train, sensor); }

void TrainDetection::add(const std::vector<TrackSpan>& spans) {
    // Grouping by track lets hits() compare a sensor only with spans on the same piece.
    for (const TrackSpan& span : spans) by_track_[span.track_id].push_back(span);
}

bool TrainDetection::hits(const std::vector<PathSegment>& sensor) const {
    return std::any_of(sensor.begin(), sensor.end(), [&](const PathSegment& segment) {
        auto on_track = by_track_.find(segment.track_id);
        if (on_track == by_track_.end()) return false;
        return std::any_of(on_track->second.begin(), on_track->second.end(),
                           [&](const TrackSpan& train) { return spans_touch(train, segment); });
    });
}

std::vector<std::pair<SensorID, bool>> detect_sensors(const Infrastructure& infra, const TrainDetection& trains) {
    std::vector<std::uint32_t> ids = collect_block_or_sensor_ids(infra.sensors);
    // Sorting fixes the order in which sensors are later set and reported, whatever order the ids
    // were collected in.
    std::sort(ids.begin(), ids.end());
    std::vector<std::pair<SensorID, bool>> out;
    out.reserve(ids.size());
    for (std::uint32_t raw : ids) {
        const SensorID id(raw);
        auto spans = infra.derived.sensor_spans.find(id);
        // Sensors that are not hit, or have no spans, are listed with false, so a level set by an
        // earlier pass is withdrawn once the train has gone.
        out.emplace_back(id, spans != infra.derived.sensor_spans.end() && trains.hits(spans->second));
    }
    return out;
}

void simulate_sensors_from_trains(Project& project) {
    if (project.mode != ExecutionMode::Simulation) return;
    // All trains are collected before any sensor is tested; setting sensors train by train would
    // let one train's miss cancel another's hit.
    TrainDetection trains;
    for (std::uint32_t id : project.trains.sorted_ids()) {
        Train& train = *project.trains.get(id);
        // The footprint is refreshed first so that the spans are taken from the train's present
        // position.
        refresh_train_footprint(train, project.infra, project.locomotives);
        trains.add(train_detection_spans(train, project.locomotives));
    }
    for (const auto& [sensor, hit] : detect_sensors(project.infra, trains))
        set_sensor_state(project.infra, *project.listener, *project.log, sensor, hit, false, 0.0);
}

}  // namespace ferrovanta
