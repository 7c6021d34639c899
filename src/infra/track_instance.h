#pragma once
// A placed track piece: catalogue piece, placement, set path and the adjustments
// made to this one piece (flexible curve, trims, port altitudes, real length).

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "infra/ids.h"
#include "infra/point.h"
#include "infra/vendor.h"
#include "json/reader.h"

namespace ferrovanta {

// Handles are points of the piece's own frame; an absent handle stands for its node.
struct FlexNode {
    Point position;
    std::optional<Point> left_handle;
    std::optional<Point> right_handle;

    friend bool operator==(const FlexNode&, const FlexNode&) = default;
};

void json_write(JsonWriter& w, const FlexNode& n);
JsonResult<void> json_read(JsonIn& in, FlexNode& n);

struct FlexibleData {
    std::vector<FlexNode> path;
    double length = 0.0;  // mm

    friend bool operator==(const FlexibleData&, const FlexibleData&) = default;
};

void json_write(JsonWriter& w, const FlexibleData& f);
JsonResult<void> json_read(JsonIn& in, FlexibleData& f);

// Port id -> mm, ascending port id (the written order).
using PortMap = std::map<PortID, double>;

// "definition" of a piece read without one, until the catalogue resolves it.
inline constexpr std::uint64_t kUnresolvedDefinition = std::numeric_limits<std::uint64_t>::max();

struct TrackInstance {
    TrackID id;
    Vendor vendor = Vendor::Generic;
    std::string reference;
    std::uint64_t definition = kUnresolvedDefinition;
    Point position;
    double rotation = 0.0;  // degrees
    PathID active_path_id;
    std::optional<FlexibleData> flexible_data;
    PortMap port_offsets;
    PortMap port_altitudes;
    std::optional<double> real_length;

    friend bool operator==(const TrackInstance&, const TrackInstance&) = default;
};

// `write_track_instance`: "port_altitudes" only when not empty, "real_length"
// only when present.
void json_write(JsonWriter& w, const TrackInstance& t);
JsonResult<void> json_read(JsonIn& in, TrackInstance& t);

}  // namespace ferrovanta
