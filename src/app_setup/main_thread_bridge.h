#pragma once
// How the console thread runs a command body on the main thread and waits for
// its outcome, so that the menu, the title and the page see the change as if
// the page had asked for it. Nothing may call this while holding the project
// lock or any lock the body takes.

#include <functional>
#include <string>

#include "common/result.h"
#include "shell/shell.h"

namespace ferrovanta {

inline constexpr const char* kMainThreadUnreachable = "cannot reach the app's main thread: {}";
inline constexpr const char* kMainThreadActionStopped = "the action stopped on the app's main thread";

// Runs `body` on the main thread and returns its outcome; on the main thread
// itself it runs inline. Fails with the two texts above when the shell refuses
// the task, or drops it unrun (the loop ended while it was queued).
Result<void> call_on_main_thread(Shell& shell, std::function<Result<void>()> body);

}  // namespace ferrovanta
