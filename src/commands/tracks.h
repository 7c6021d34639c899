#pragma once
// The page's commands on the laid track: the two path searches that preview a
// new block's tracks and a new sensor's stretch, and the speed limits of
// tracks and of turnouts' diverging routes.

#include <string>

#include "commands/dispatcher.h"
#include "common/result.h"
#include "network/speed_limits.h"
#include "infra/network_position.h"
#include "infra/port_reference.h"

namespace ferrovanta {

class SharedProject;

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

void register_track_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
