#pragma once
// The console on standard input and output.

#include <memory>

namespace ferrovanta {

class SharedProject;

// Thread body for the life of the process. The interpreter is not built yet:
// the thread holds its share of the project and waits without reading input.
void console_loop(std::shared_ptr<SharedProject> project);

}  // namespace ferrovanta
