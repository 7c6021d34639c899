#pragma once
// A stretch of one path of one placed track, between two abscissae. Lists of
// them describe what a train covers and what a walk along the track passed.

#include "infra/ids.h"

namespace ferrovanta {

struct TrackSpan {
    PathID path_id;
    double from = 0.0;          // abscissa on the path
    double to = 0.0;            // abscissa on the path
    double length_scale = 1.0;  // real millimetres per unit of abscissa
    TrackID track_id;

    bool operator==(const TrackSpan&) const = default;
};

}  // namespace ferrovanta
