#pragma once
// Speed limits (model mm/s) per piece, per block and per turnout's diverging
// paths, and the named altitudes of the layout.

#include <cstdint>
#include <map>
#include <string>

#include "infra/ids.h"
#include "json/record.h"

namespace ferrovanta {

struct SpeedLimits {
    std::map<TrackID, double> tracks;
    std::map<BlockID, double> blocks;
    std::map<TrackID, double> diverging;

    bool empty() const { return tracks.empty() && blocks.empty() && diverging.empty(); }
    friend bool operator==(const SpeedLimits&, const SpeedLimits&) = default;
};

struct Level {
    std::uint32_t id = 0;
    std::string name;
    double altitude = 0.0;  // mm

    friend bool operator==(const Level&, const Level&) = default;
};

// `write_speed_limits`: only the maps that hold an entry; {} when none does.
// Read from an object (missing maps empty) or an array of up to three maps.
template <>
struct JsonDescription<SpeedLimits> {
    static constexpr auto record =
        json_record("struct SpeedLimits",  //
                    json_field("tracks", &SpeedLimits::tracks, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty),
                    json_field("blocks", &SpeedLimits::blocks, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty),
                    json_field("diverging", &SpeedLimits::diverging, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty));
};
FV_JSON_RECORD(SpeedLimits);

template <>
struct JsonDescription<Level> {
    static constexpr auto record = json_record("struct Level",  //
                                               json_field("id", &Level::id),
                                               json_field("name", &Level::name),
                                               json_field("altitude", &Level::altitude));
};
FV_JSON_RECORD(Level);

}  // namespace ferrovanta
