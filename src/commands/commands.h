#pragma once
// Registers the wrapper of every page command whose body exists, area by area.

namespace ferrovanta {

class CommandDispatcher;

void register_page_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
