#pragma once
// The page's commands on the laid track: placing catalogue pieces, bending
// flexible track, joining and parting ends, the two path searches that
// preview a new block's tracks and a new sensor's stretch, and the speed
// limits of tracks and of turnouts' diverging routes. The turnout, editing
// and audit commands (turnouts.h, track_edits.h, connectivity_audit.h) are
// registered with them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "common/result.h"
#include "network/speed_limits.h"
#include "infra/args.h"
#include "infra/network_position.h"
#include "infra/point.h"
#include "infra/port_reference.h"
#include "infra/track_instance.h"
#include "infra/vendor.h"

namespace ferrovanta {

class SharedProject;
class Shell;
struct Infrastructure;
struct Project;

// ---- placing

// The arguments of `add_track_instance`; "altitude" absent or null is none.
struct AddTrackArgs {
    Vendor vendor = Vendor::Generic;
    std::string reference;
    Point position;
    double rotation = 0.0;  // degrees
    std::optional<double> altitude;
};

template <>
struct JsonDescription<AddTrackArgs> {
    static constexpr auto record =
        json_record("add_track_instance",  //
                    json_field("vendor", &AddTrackArgs::vendor),
                    json_field("reference", &AddTrackArgs::reference),
                    json_field("position", &AddTrackArgs::position),
                    json_field("rotation", &AddTrackArgs::rotation),
                    json_field("altitude", &AddTrackArgs::altitude, JsonFieldKind::Optional));
};

// `place_track_instance`: the same and the ends the new piece is joined to.
struct PlaceTrackArgs {
    Vendor vendor = Vendor::Generic;
    std::string reference;
    Point position;
    double rotation = 0.0;  // degrees
    std::optional<double> altitude;
    std::vector<PlacementConnection> connections;
};

template <>
struct JsonDescription<PlaceTrackArgs> {
    static constexpr auto record =
        json_record("place_track_instance",  //
                    json_field("vendor", &PlaceTrackArgs::vendor),
                    json_field("reference", &PlaceTrackArgs::reference),
                    json_field("position", &PlaceTrackArgs::position),
                    json_field("rotation", &PlaceTrackArgs::rotation),
                    json_field("altitude", &PlaceTrackArgs::altitude, JsonFieldKind::Optional),
                    json_field("connections", &PlaceTrackArgs::connections));
};

// `place_track_body`: the piece is looked up before the undo step is taken,
// so a refusal leaves both stacks, the ids and the project as they were.
// Then "history.add_track", the piece, its altitude (unless none or exactly
// 0) and its joints in the order given, skipping those to missing pieces.
Result<TrackID> place_track_body(Project& project, const PlaceTrackArgs& args);
// `add_track_body`: the undo step first; a refusal leaves it on the stack.
Result<TrackID> add_track_body(Project& project, const AddTrackArgs& args);

// ---- flexible track

struct FlexiblePathArgs {
    std::uint32_t id = 0;
    std::vector<FlexNode> path;
    bool commit = false;
};

template <>
struct JsonDescription<FlexiblePathArgs> {
    static constexpr auto record = json_record("update_flexible_track_path",  //
                                               json_field("id", &FlexiblePathArgs::id),
                                               json_field("path", &FlexiblePathArgs::path),
                                               json_field("commit", &FlexiblePathArgs::commit));
};

// A shape whose length is not finite is refused before anything happens; a
// commit takes its undo step before the piece is looked up. Every stored
// shape is reported and marks the project dirty; one that is not committed
// (the rest of a drag) also sends "infra-updated".
Result<void> update_flexible_track_path_body(Shell& shell, Project& project, FlexiblePathArgs args);

struct FindTrackPathArgs {
    PortReference from;
    PortReference to;
    bool allow_turnouts = false;
};

struct FindSimplePathArgs {
    NetworkPosition from;
    NetworkPosition to;
};

// Each searches under the project lock and writes its reply after releasing
// it; a failure is the search's text as a JSON string. Neither changes the
// project.
Result<std::string> find_track_path_command(SharedProject& shared, const FindTrackPathArgs& args);
Result<std::string> find_simple_path_command(SharedProject& shared, const FindSimplePathArgs& args);

// The wrapper of the speed-limit command of `target` ("id", "speed" number or
// null); the block's is registered with the block commands.
CommandBody speed_limit_command(SpeedLimitTarget target);

// The joint commands. Each takes its undo step first ("history.connect_tracks",
// "history.disconnect_tracks", "history.disconnect_track") and marks the
// project dirty when it succeeds. The routes are rebuilt with the running
// travels carried over.
void connect_ports_command(Project& project, PortReference a, PortReference b);
// "b" is read by the wrapper but plays no part: the joint at `a` goes,
// whatever it leads to.
void disconnect_ports_command(Project& project, PortReference a);
Result<void> disconnect_track_command(Project& project, TrackID id);

void register_track_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
