#pragma once
// The keys under which the page's commands name the managed states they take;
// a state that is not registered yet is reported under its key.

#include <string_view>

namespace ferrovanta {

inline constexpr std::string_view kProjectState = "state";
inline constexpr std::string_view kRecentsState = "recentsState";
inline constexpr std::string_view kAutosaveState = "autosaveState";
inline constexpr std::string_view kAutoReopenErrorState = "reopenError";

}  // namespace ferrovanta
