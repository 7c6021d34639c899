/*
 * Stores or clears one speed limit in the project's infrastructure, after checking that the target
 * exists, then passes the whole set of limits to the project's listener.
 */
#include "network/speed_limits.h"

#include <map>
#include <string>

#include "catalog/track_catalog.h"
#include "infra/infrastructure.h"
#include "project/history.h"
#include "project/project.h"

namespace ferrovanta {

namespace {

template <class Key>
void put_or_remove(std::map<Key, double>& limits, Key key, std::optional<double> speed) {
    // NaN fails this comparison too, so it erases the entry just as 0, a negative speed or no
    // value does.
    if (speed && *speed > 0.0) {
        limits[key] = *speed;
    } else {
        limits.erase(key);
    }
}

}  // namespace

Result<void> set_speed_limit(Project& project, SpeedLimitTarget target, std::uint32_t id,
                             std::optional<double> speed) {
    // Must come before the maps are touched, so that the snapshot holds the limit being replaced.
    push_undo_snapshot(project, "history.set_speed_limit");
    Infrastructure& infra = project.infra;
    SpeedLimits& limits = infra.speed_limits;
    switch (target) {
        case SpeedLimitTarget::Track: {
            if (!infra.tracks.contains(TrackID{id})) return Err(std::string("Track not found"));
            put_or_remove(limits.tracks, TrackID{id}, speed);
            break;
        }
        case SpeedLimitTarget::Diverging: {
            const TrackInstance* track = infra.tracks.get(TrackID{id});
            const TrackDefinition* definition =
                track && infra.catalog ? infra.catalog->definition(track->definition) : nullptr;
            // A missing track, a missing catalogue and an unknown definition all end here with the
            // same message.
            if (!definition) return Err(std::string("Track not found"));
            if (definition->kind != TrackType::Turnout) return Err(std::string("Not a turnout"));
            put_or_remove(limits.diverging, TrackID{id}, speed);
            break;
        }
        case SpeedLimitTarget::Block: {
            if (!infra.blocks.contains(BlockID{id})) return Err(std::string("Block not found"));
            put_or_remove(limits.blocks, BlockID{id}, speed);
            break;
        }
    }
    // Reached by removals that found nothing to erase as well; only the error returns above skip
    // it.
    emit_speed_limits(infra, *project.listener);
    project.dirty = true;
    return {};
}

}  // namespace ferrovanta
