#pragma once
// The keys under which the page's commands name the managed states they take
// (the states' own names); a state that is not registered yet is reported
// under its key. The project's key stands in dispatcher.h.

#include <string_view>

#include "commands/dispatcher.h"

namespace ferrovanta {

inline constexpr std::string_view kRecentsState = "RecentProjects";
inline constexpr std::string_view kAutosaveState = "AutosaveState";
inline constexpr std::string_view kAutoReopenErrorState = "AutoReopenError";

}  // namespace ferrovanta
