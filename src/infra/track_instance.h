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
#include "json/record.h"

namespace ferrovanta {

// Handles are points of the piece's own frame; an absent handle stands for its node.
struct FlexNode {
    Point position;
    std::optional<Point> left_handle;
    std::optional<Point> right_handle;

    friend bool operator==(const FlexNode&, const FlexNode&) = default;
};

template <>
struct JsonDescription<FlexNode> {
    static constexpr auto record =
        json_record("struct FlexNode",  //
                    json_field("position", &FlexNode::position),
                    json_field("left_handle", &FlexNode::left_handle, JsonFieldKind::Optional),
                    json_field("right_handle", &FlexNode::right_handle, JsonFieldKind::Optional));
};
FV_JSON_RECORD(FlexNode);

struct FlexibleData {
    std::vector<FlexNode> path;
    double length = 0.0;  // mm

    friend bool operator==(const FlexibleData&, const FlexibleData&) = default;
};

template <>
struct JsonDescription<FlexibleData> {
    static constexpr auto record = json_record("struct FlexibleData",  //
                                               json_field("path", &FlexibleData::path),
                                               json_field("length", &FlexibleData::length));
};
FV_JSON_RECORD(FlexibleData);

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
// only when present. "definition" is derived from (vendor, reference) after
// every load, so it may be missing anywhere; a short array therefore never
// names its index.
template <>
struct JsonDescription<TrackInstance> {
    static constexpr auto record = json_record(
        "struct TrackInstance",  //
        json_field("id", &TrackInstance::id),
        json_field("vendor", &TrackInstance::vendor),
        json_field("reference", &TrackInstance::reference),
        json_field("definition", &TrackInstance::definition, JsonFieldKind::Defaulted),
        json_field("position", &TrackInstance::position),
        json_field("rotation", &TrackInstance::rotation),
        json_field("active_path_id", &TrackInstance::active_path_id),
        json_field("flexible_data", &TrackInstance::flexible_data, JsonFieldKind::Optional),
        json_field("port_offsets", &TrackInstance::port_offsets),
        json_field("port_altitudes", &TrackInstance::port_altitudes, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty),
        json_field("real_length", &TrackInstance::real_length, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty));
};
FV_JSON_RECORD(TrackInstance);

}  // namespace ferrovanta
