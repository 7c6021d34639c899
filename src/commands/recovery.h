#pragma once
// The page's start-up state commands: the failed reopen of the last project,
// the tracks the last load had to drop, and the previous run's autosave copy,
// offered, restored or discarded.

namespace ferrovanta {

class CommandDispatcher;

void register_recovery_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
