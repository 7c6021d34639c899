#pragma once
// Speed limits (model mm/s) per piece, per block and per turnout's diverging
// paths, and the named altitudes of the layout.

#include <cstdint>
#include <map>
#include <string>

#include "infra/ids.h"
#include "json/reader.h"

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
void json_write(JsonWriter& w, const SpeedLimits& limits);
// Object (missing maps empty) or an array of up to three maps.
JsonResult<void> json_read(JsonIn& in, SpeedLimits& limits);

void json_write(JsonWriter& w, const Level& level);
JsonResult<void> json_read(JsonIn& in, Level& level);

}  // namespace ferrovanta
