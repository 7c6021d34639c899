#pragma once
// Levels: named heights of the layout. No record ties a track or a scenery
// object to a level; what stands within 0.5 mm of its altitude is on it, so
// moving a level carries that along and regrades the ramps leading away.
// The caller holds the project lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "scenery/scenery.h"

namespace ferrovanta {

struct Project;

// The tracks with at least one port (0 mm when it stores nothing) on the
// level, ascending; empty for an unknown level.
std::vector<TrackID> tracks_on_level(const Infrastructure& infra, std::uint32_t level_id);
// "infra.levels" with {"next_id", "entities"}.
void emit_levels(const Infrastructure& infra, EventListener& listener);
// Gives the track ends at `old_altitude` the new one, except an end where a
// ramp merely passes through (its own track and the one joined to it both
// slope), regrades the ramps leading away from the moved ends to their
// unchanged far ends, and reports the changed tracks.
void move_level_tracks(Infrastructure& infra, EventListener& listener, double old_altitude, double new_altitude);
// Scenery off the terrain at `old_altitude` takes the new one (rounded to
// 0.1 mm): a house, tree or lake by its altitude, a forest, road, fence or
// river by the height of each point. Reports the changed objects, ascending.
void move_level_scenery(Scenery& scenery, EventListener& listener, double old_altitude, double new_altitude);

// The three edits. Each takes its undo step ("history.edit_levels") first, so a
// refused edit leaves a step that changes nothing; on success the project is
// marked dirty. Errors are the reply's text.
Result<std::uint32_t> create_level(Project& project, const std::string& name, double altitude);
Result<void> update_level(Project& project, std::uint32_t id, const std::string& name, double altitude);
Result<void> delete_level(Project& project, std::uint32_t id, std::optional<std::uint32_t> move_to);

}  // namespace ferrovanta
