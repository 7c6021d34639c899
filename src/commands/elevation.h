#pragma once
// The page's commands on heights: levels, the altitudes of track ends, ramps,
// and the project's grade limits and minimum flexible radius. The bodies take
// the locked project; the level edits live with the levels themselves
// (elevation/levels.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "infra/ids.h"
#include "infra/track_instance.h"
#include "json/value.h"

namespace ferrovanta {

class CommandDispatcher;
class Shell;
struct Project;

// A command's reply of plain ids: the compact array ("[1,2,3]"), or the error
// text as a JSON string.
Result<std::string> reply_with_id_list(const Result<std::vector<std::uint32_t>>& ids);

// `port_map_from_value`: an object keyed by decimal u64 port ids, with numbers
// as values; otherwise the reader's reason.
Result<PortMap> port_map_from_value(const JsonValue& value);

// Each takes its undo step ("history.set_altitude") before its checks and
// marks the project dirty on success; errors are the reply's text.
Result<void> set_track_altitudes(Project& project, TrackID id, const PortMap& altitudes);
Result<void> set_tracks_altitude(Project& project, const std::vector<TrackID>& ids, double altitude);

// The plan's JSON, or the chain's refusal. create_ramp checks before its undo
// step ("history.create_ramp") and answers the altitudes it used as received.
Result<std::string> plan_ramp(const Project& project, const std::vector<TrackID>& ids);
Result<std::string> create_ramp(Project& project, const std::vector<TrackID>& ids, std::optional<double> start_altitude,
                                std::optional<double> end_altitude);

// A value above 0 is stored as given, anything else unsets the setting. Both
// take an undo step ("history.update_project_settings"), mark the project
// dirty and send "project-metadata-updated", even when nothing changes.
void set_grade_limits(Shell& shell, Project& project, std::optional<double> max_grade,
                      std::optional<double> max_grade_change);
void set_min_flex_radius(Shell& shell, Project& project, std::optional<double> min_flex_radius);

void register_elevation_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
