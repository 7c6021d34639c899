#pragma once
// The console on standard input and output.

#include <memory>
#include <stop_token>

namespace ferrovanta {

class MainThreadBridge;
class SharedProject;

// Runs until `stop`. The interpreter is not built yet: the worker holds its
// share of the project and the bridge to the main thread, and waits without
// reading input.
void console_loop(std::shared_ptr<SharedProject> project, MainThreadBridge& bridge, std::stop_token stop);

}  // namespace ferrovanta
