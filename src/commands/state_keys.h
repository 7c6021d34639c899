#pragma once
// The keys under which the page's commands name the managed states they take
// (the states' own names); a state that is not registered yet is reported
// under its key.

#include <string_view>

namespace ferrovanta {

inline constexpr std::string_view kProjectState = "Project";
inline constexpr std::string_view kRecentsState = "RecentProjects";
inline constexpr std::string_view kAutosaveState = "AutosaveState";
inline constexpr std::string_view kAutoReopenErrorState = "AutoReopenError";

}  // namespace ferrovanta
