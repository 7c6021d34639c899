#pragma once
// A stretch of one path of one piece, between two abscissas in mm: the element of
// a sensor's covered track and of simple paths.

#include "infra/ids.h"

namespace ferrovanta {

struct PathSegment {
    TrackID track_id;
    PathID path_id;
    double from = 0.0;
    double to = 0.0;

    friend constexpr bool operator==(const PathSegment&, const PathSegment&) = default;
};

}  // namespace ferrovanta
