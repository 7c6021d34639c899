#pragma once

#include <cstdint>

namespace ferrovanta {

// How many steps the step thread has finished, counted under the project lock
// at the end of each: once the count moves past a value read after a
// command, a step has seen what the command did and pushed what it changed.
// The headless host reports it so that tests know when the step caught up.
std::uint64_t finished_execution_steps();

}  // namespace ferrovanta
