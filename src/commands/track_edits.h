#pragma once
// The page's commands that change a laid piece after placing: delete it with
// everything that hangs on it, move or turn it, trim its ends, and spread a
// measured real length over a stretch of pieces. Each body runs with the
// project lock held, takes its undo step before it looks anything up (a
// refusal leaves that step on the stack and changes nothing else) and marks
// the project dirty when it succeeds; the title and the Edit menu follow after
// the command.

#include <cstdint>
#include <optional>
#include <vector>

#include "commands/dispatcher.h"
#include "common/result.h"
#include "infra/ids.h"
#include "infra/point.h"
#include "infra/track_instance.h"

namespace ferrovanta {

struct Project;

// `delete_track_instance`: the piece's joints (one connections report, also
// when it had none), its actuators (one `actuator_removed` each, ascending),
// its track and diverging speed limits (pushed only when it had one), the
// piece itself (reported as removed), then the routes and the track -> block
// table. Blocks, sensors and trains that name the piece are left as they are.
Result<void> delete_track_instance(Project& project, TrackID id);

// `update_track_instance`: the position and rotation exactly as given;
// joints, altitudes, trims, routes and blocks stay as they were.
Result<void> update_track_instance(Project& project, TrackID id, Point position, double rotation);

// `update_track_offsets`: replaces the trims whole (an offset of 0 is no
// trim and is not kept); every port whose trim changes (added, altered or
// dropped) loses its joint. Then the routes and the piece's report.
Result<void> update_track_offsets(Project& project, TrackID id, PortMap offsets);

// `set_tracks_real_length`: spreads `total` mm (none: clears) over the pieces
// in proportion to their nominal lengths, re-grades the ramps they lie on,
// reports every changed piece once and republishes the trains.
Result<void> set_tracks_real_length(Project& project, std::vector<TrackID> ids, std::optional<double> total);

void register_track_edit_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
