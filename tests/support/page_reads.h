#pragma once
// The page's full read, taken from the page's own list (web/src/bridge/commands.ts)
// so that the back end's tests and the page cannot drift apart.

#include <string>
#include <vector>

namespace ferrovanta::testing {

// The command names in the page's order; empty when the list is not found.
std::vector<std::string> page_full_read_commands();

}  // namespace ferrovanta::testing
