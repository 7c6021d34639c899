#pragma once
// The page's feedback and update commands. Both run as tasks: their network
// work happens on the blocking pool, never on the main thread.

namespace ferrovanta {

class CommandDispatcher;

// submit_feedback (input) -> {"status": "sent" | "queued" | "rejected", ...}
// check_for_update () -> {"current_version": ..., "update": manifest or null}
void register_feedback_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
