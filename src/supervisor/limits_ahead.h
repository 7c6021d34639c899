#pragma once
// Which speed limit holds on a path of a track, and how fast a travelling
// train may run now: the lowest limit under it, or the lowest one ahead that
// it must already brake for. Read-only; run with the project lock held.

#include <cstdint>
#include <optional>

#include "infra/infrastructure.h"
#include "network/tracks.h"
#include "supervisor/speed_limit_source.h"
#include "supervisor/supervisor.h"

namespace ferrovanta {

struct Train;

struct EffectiveLimit {
    double limit = 0.0;  // mm/s; no meaning without a source
    std::optional<SpeedLimitSource> source;
    std::uint32_t source_id = 0;  // the block id for Block, else the track id

    friend bool operator==(const EffectiveLimit&, const EffectiveLimit&) = default;
};

struct LookAheadLimit {
    double speed = 0.0;  // mm/s the train may run
    std::optional<SpeedLimitSource> source;
    std::uint32_t source_id = 0;
    double limit = 0.0;  // the limit taken; no meaning without a source
    bool ahead = false;  // ahead of the train rather than under it

    friend bool operator==(const LookAheadLimit&, const LookAheadLimit&) = default;
};

// Whether `path` of `track` is a turnout's diverging path: a path of a
// turnout piece whose radius is finite while the piece has a straight path,
// or at least 0.5 % tighter than the piece's widest path otherwise.
bool is_diverging_path(const Infrastructure& infra, TrackID track, PathID path);

// `track_speed_limit`: the lowest of the track's limit, its block's limit,
// the turnout's own diverging limit and the project's diverging speed (the
// last two on a diverging path only); a tie goes to the earlier of Track,
// Block, DivergingTrack, Diverging.
EffectiveLimit track_speed_limit(const Infrastructure& infra, TrackID track, PathID path,
                                 std::optional<double> diverging_speed);

// `remaining_route_paths`: the path of each track on the routes still ahead
// of the travel (from its current route on); the first route naming a track
// decides it.
PreferredPaths remaining_route_paths(const Travel& travel, const Infrastructure& infra);

// `look_ahead_speed_limit`: the cruise speed (50 mm/s without an entry), or
// the lowest limit below it under the train (not for a train off the
// network) or ahead of it within the distance it needs to brake down to that
// limit, walking along `preferred` from the head, or from the tail when the
// train is to run backwards.
LookAheadLimit look_ahead_speed_limit(const Supervisor& s, const Train& train, bool reverse,
                                      const PreferredPaths& preferred, const Infrastructure& infra);

}  // namespace ferrovanta
