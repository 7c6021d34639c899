#pragma once
// Each train's automatic speed, the speed an automatic travel runs it at, with
// what set it: the project's setting, the train's cruise speed, a
// locomotive's top speed or a speed limit on the way.

#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "infra/ids.h"
#include "infra/vendor.h"
#include "json/writer.h"
#include "supervisor/speed_limit_source.h"

namespace ferrovanta {

struct Project;
struct Train;

// Where a binding speed limit comes from.
struct LimitSource {
    using Kind = SpeedLimitSource;  // the supervisor's own type
    Kind kind = Kind::Track;
    std::uint32_t id = 0;  // a TrackID, or a BlockID for Block

    friend bool operator==(const LimitSource&, const LimitSource&) = default;
};

struct AutoSpeedCause {
    enum class Kind : std::uint8_t { Project, Train, Locomotive, Limit };
    Kind kind = Kind::Project;
    LocomotiveID locomotive;  // Locomotive
    LimitSource source;       // Limit
    bool ahead = false;       // Limit: found ahead of the train

    friend bool operator==(const AutoSpeedCause&, const AutoSpeedCause&) = default;
};

struct AutoSpeed {
    double speed_mms = 0.0;
    AutoSpeedCause cause;
    double cruise_mms = 0.0;  // before the limit; equal to speed unless the cause is Limit

    friend bool operator==(const AutoSpeed&, const AutoSpeed&) = default;
};

using AutoSpeeds = std::map<std::uint32_t, AutoSpeed>;  // by train id

// {"speed", "cause", "cruise"}; the cause tagged by "type". Numbers that are
// not finite are written as null.
void json_write(JsonWriter& w, const LimitSource& source);
void json_write(JsonWriter& w, const AutoSpeedCause& cause);
void json_write(JsonWriter& w, const AutoSpeed& speed);

// 60 km/h at the scale, in model mm/s (about 191.57 for HO, 104.17 for N and
// 75.76 for Z): the automatic speed of a project that sets none.
double default_auto_speed(Scale scale);

// `auto_speed_of_train`: the train's cruise speed, else the project's; capped
// by the top speed of each of its locomotives (calibrated, else its
// max_speed); that is the cruise, which the limit that the supervisor found
// binding the train may lower further. A tie keeps the earlier cause.
AutoSpeed auto_speed_of_train(const Project& project, const Train& train);

// `compute_auto_speeds`: every train's automatic speed, by ascending train
// id. The caller holds the project lock.
AutoSpeeds compute_auto_speeds(const Project& project);

}  // namespace ferrovanta
