#pragma once
// The page's commands on blocks and sensors (sensor_commands.h), the block's
// speed limit and the list of every speed limit.

namespace ferrovanta {

class CommandDispatcher;

void register_block_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
