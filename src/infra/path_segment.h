#pragma once
// A stretch of one path of one piece, between two abscissas in mm: the element of
// a sensor's covered track and of simple paths.

#include "infra/ids.h"
#include "json/record.h"

namespace ferrovanta {

struct PathSegment {
    TrackID track_id;
    PathID path_id;
    double from = 0.0;
    double to = 0.0;

    friend constexpr bool operator==(const PathSegment&, const PathSegment&) = default;
};

// Written as the array [track_id, path_id, from, to].
inline void json_write(JsonWriter& w, const PathSegment& s) {
    w.begin_array();
    w.u64(s.track_id.value);
    w.u64(s.path_id.value);
    w.f64(s.from);
    w.f64(s.to);
    w.end_array();
}

inline JsonValue json_value(const PathSegment& s) {
    return JsonValue(JsonValue::Array{to_value(s.track_id), to_value(s.path_id), to_value(s.from), to_value(s.to)});
}

}  // namespace ferrovanta
