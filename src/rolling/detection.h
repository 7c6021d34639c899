#pragma once
// Trains meeting sensors: when two stretches of track touch, the sensors a
// train stands over as it starts, and the direction in which the moving
// trains of a step cross a sensor's block.

#include <utility>
#include <vector>

#include "infra/infrastructure.h"
#include "infra/path_segment.h"
#include "network/track_span.h"
#include "rolling/trajectory.h"

namespace ferrovanta {

// Same track, and other paths of it or closed abscissa intervals that overlap
// (a common end point is enough).
bool spans_touch(const TrackSpan& a, const TrackSpan& b);
bool spans_touch(const TrackSpan& a, const PathSegment& b);

// (found, direction): +1 when the train that covers or swept the sensor moves
// through the sensor's block from its `from` end toward its `to` end, -1 the
// other way. Not found (direction 0) for a missing sensor, one in no block,
// one without spans or one no candidate touches.
std::pair<bool, double> sensor_crossing_direction(const Infrastructure& infra, SensorID sensor,
                                                  const std::vector<TrackSpan>& sensor_spans,
                                                  const std::vector<TrainAdvance>& advances, bool covered);

// Records, for a train starting from standstill, every sensor under the train
// from its first sensor-triggering vehicle at the leading end to its far end.
void record_sensors_under_starting_train(Train& train, const Infrastructure& infra,
                                         const LocomotiveManager& locomotives);

}  // namespace ferrovanta
