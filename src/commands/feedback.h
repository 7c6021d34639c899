#pragma once
// The page's feedback and update commands. Both run as tasks, never on the
// main thread: a report is sent from the blocking pool, the update checks
// wait on the network on one thread of their own.

namespace ferrovanta {

class CommandDispatcher;

// submit_feedback (input) -> {"status": "sent" | "queued" | "rejected", ...}
// check_for_update () -> {"current_version": ..., "update": manifest or null}
void register_feedback_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
