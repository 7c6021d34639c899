#pragma once
// The page's commands on the laid track: for now the two path searches that
// preview a new block's tracks and a new sensor's stretch.

#include <string>

#include "common/result.h"
#include "infra/network_position.h"
#include "infra/port_reference.h"

namespace ferrovanta {

class CommandDispatcher;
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

void register_track_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
