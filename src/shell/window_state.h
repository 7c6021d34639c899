#pragma once
// The window-state file ".window-state.json" in the application-data folder:
// one object per window label with its size, position and four flags, read at
// start and written when the program ends or is asked to save it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "common/result.h"

namespace ferrovanta {

inline constexpr const char* kWindowStateFileName = ".window-state.json";

struct WindowState {
    std::uint32_t width = 1600;
    std::uint32_t height = 1000;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState>;  // keyed by window label

// The file's text: keys in the file's order, two-space indent.
std::string window_states_json(const WindowStates& states);
// Reads the text; a window whose entry is malformed is left out, so one bad
// value never costs the others.
Result<WindowStates> parse_window_states(std::string_view text);

// A missing file reads as no saved state.
Result<WindowStates> read_window_state_file(const std::filesystem::path& file);
// Written to a temporary file beside the target and renamed over it, so a
// failed write leaves the previous file whole.
Result<void> write_window_state_file(const std::filesystem::path& file, const WindowStates& states);

}  // namespace ferrovanta
