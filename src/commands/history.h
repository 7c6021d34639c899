#pragma once
// The page's undo and redo commands.

namespace ferrovanta {

class CommandDispatcher;

void register_history_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
