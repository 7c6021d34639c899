#pragma once
// A point on the track network: a placed piece, one of its paths and a distance
// (geometric mm) along that path from its from-port end.

#include "infra/ids.h"

namespace ferrovanta {

struct NetworkPosition {
    TrackID track_id;
    PathID path_id;
    double abscissa = 0.0;

    friend constexpr bool operator==(const NetworkPosition&, const NetworkPosition&) = default;
};

}  // namespace ferrovanta
