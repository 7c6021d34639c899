#pragma once
// The page's window commands: the close protocol's side (is_project_dirty,
// acknowledge_close_request, close_window), set_locale and the three view-flag
// synchronisations.

namespace ferrovanta {

class CommandDispatcher;

void register_window_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
