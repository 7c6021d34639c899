#pragma once
// The page's commands on the landscape around the track: scenery objects and
// the structure under each track, the baseboard, and the terrain grid. The
// wrappers read the arguments and lock the project; the bodies live beside
// their records (scenery/, baseboard/, terrain/).

namespace ferrovanta {

class CommandDispatcher;

void register_landscape_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
