/*
 * Works out which way a train crossed a sensor, and notes the sensors a starting train already
 * stands on. Both rest on the same overlap test between stretches of track. The direction comes
 * from the train's movement over the sensor, turned into the direction of the sensor's block. The
 * starting case measures the part of the footprint that can trigger sensors and records a passage
 * for each sensor under it.
 */
#include "rolling/detection.h"

#include <algorithm>
#include <cmath>

#include "network/tracks.h"
#include "rolling/footprint.h"

namespace ferrovanta {

namespace {

bool intervals_touch(double a1, double a2, double b1, double b2) {
    // The ends may come in either order, and a shared end point counts: 10 to 4 touches 10 to 12,
    // since 12 >= 4 and 10 >= 10.
    return std::max(b1, b2) >= std::min(a1, a2) && std::max(a1, a2) >= std::min(b1, b2);
}

}  // namespace

bool spans_touch(const TrackSpan& a, const TrackSpan& b) {
    if (a.track_id != b.track_id) return false;
    // Positions on different paths of one track cannot be compared, so such spans count as
    // touching.
    return a.path_id != b.path_id || intervals_touch(a.from, a.to, b.from, b.to);
}

bool spans_touch(const TrackSpan& a, const PathSegment& b) {
    if (a.track_id != b.track_id) return false;
    return a.path_id != b.path_id || intervals_touch(a.from, a.to, b.from, b.to);
}

std::pair<bool, double> sensor_crossing_direction(const Infrastructure& infra, SensorID sensor_id,
                                                  const std::vector<TrackSpan>& sensor_spans,
                                                  const std::vector<TrainAdvance>& advances, bool covered) {
    const Sensor* sensor = infra.sensors.get(sensor_id);
    if (!sensor || !sensor->block_id || sensor_spans.empty()) return {false, 0.0};
    // An empty result means the span says nothing and the search goes on; a pair ends the search,
    // even when it holds false because the block has no direction on that path.
    auto decide = [&](const TrackSpan& candidate, double weight) -> std::optional<std::pair<bool, double>> {
        if (candidate.to == candidate.from) return std::nullopt;
        const double direction = weight * (candidate.to > candidate.from ? 1.0 : -1.0);
        if (direction == 0.0) return std::nullopt;
        const bool touches = std::any_of(sensor_spans.begin(), sensor_spans.end(),
                                         [&](const TrackSpan& s) { return spans_touch(candidate, s); });
        if (!touches) return std::nullopt;
        const auto along = block_direction_on_path(infra, *sensor->block_id, candidate.track_id, candidate.path_id);
        if (!along) return std::pair{false, 0.0};
        // Two signs multiply: a span from 50 to 80 with weight -1 gives -1, and on a path that
        // runs against the block (-1) the result is +1.
        return std::pair{true, direction * *along};
    };
    // The swept stretches come first because their own ends show the movement. The detection spans
    // are tried only when no sweep decided, and take their sign from the advance.
    for (const TrainAdvance& advance : advances)
        for (const TrackSpan& span : advance.sweep)
            if (auto found = decide(span, 1.0)) return *found;
    for (const TrainAdvance& advance : advances)
        for (const TrackSpan& span : covered ? advance.detection_after : advance.detection_before)
            if (auto found = decide(span, advance.sweep_direction)) return *found;
    return {false, 0.0};
}

void record_sensors_under_starting_train(Train& train, const Infrastructure& infra,
                                         const LocomotiveManager& locomotives) {
    const std::vector<VehicleExtent> extents = vehicle_extents(train.composition, locomotives);
    const bool ahead = train.target_speed > 0.0;
    double length = 0.0;
    for (const VehicleExtent& e : extents) length += e.length_mm;
    double lead = 0.0;
    bool found = false;
    // Walks from the leading end to the first vehicle that triggers sensors, adding up the lengths
    // before it. With lengths 100, 80 and 120 where only the second triggers, running ahead gives
    // a lead of 100 and the slice 100 to 300; in reverse the lead is 120 and the slice 0 to 180.
    for (std::size_t i = 0; i < extents.size(); ++i) {
        const VehicleExtent& e = extents[ahead ? i : extents.size() - 1 - i];
        if (e.triggers_sensors) {
            found = true;
            break;
        }
        lead += e.length_mm;
    }
    if (!found) return;
    const std::vector<TrackSpan> range =
        ahead ? footprint_slice(train.footprint, lead, length) : footprint_slice(train.footprint, 0.0, length - lead);
    if (range.empty()) return;

    std::vector<SensorID> sensors;
    sensors.reserve(infra.derived.sensor_spans.size());
    for (const auto& [id, spans] : infra.derived.sensor_spans) sensors.push_back(id);
    // Sorting fixes the order in which passages are appended, whatever order the map yields.
    std::sort(sensors.begin(), sensors.end());
    for (SensorID id : sensors) {
        const std::vector<PathSegment>& spans = infra.derived.sensor_spans.at(id);
        const bool under = std::any_of(range.begin(), range.end(), [&](const TrackSpan& t) {
            return std::any_of(spans.begin(), spans.end(), [&](const PathSegment& s) { return spans_touch(t, s); });
        });
        if (!under) continue;
        // An older passage of the same sensor is replaced, so it is not listed twice.
        std::erase_if(train.sensor_passages, [&](const SensorPassage& p) { return p.sensor == id; });
        train.sensor_passages.push_back({train.distance_travelled, id, train.target_speed >= 0.0});
    }
}

}  // namespace ferrovanta
