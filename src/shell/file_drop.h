#pragma once
// Files dragged over window "main" from the desktop, as the page hears of
// them: the event "file-drop" with {kind, paths}, kind one of "enter",
// "over", "leave" and "drop", paths the native paths (only a drop has them).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovanta {

inline constexpr std::string_view kFileDropEvent = "file-drop";

// True for the four kinds above.
bool is_file_drop_kind(std::string_view kind);

// The event's payload as JSON.
std::string file_drop_payload(std::string_view kind, const std::vector<std::string>& paths);

}  // namespace ferrovanta
