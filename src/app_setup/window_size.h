#pragma once
// The window size asked for on the command line ("-w"/"--width",
// "-h"/"--height") and its application to window "main" once the window's
// scale agrees with its monitor's.

#include <chrono>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>

#include "shell/shell.h"

namespace ferrovanta {

struct WindowSizeArgs {
    std::optional<double> width;
    std::optional<double> height;

    bool any() const { return width.has_value() || height.has_value(); }
    bool operator==(const WindowSizeArgs&) const = default;
};

// A decimal floating-point number: optional sign, digits, fraction, exponent,
// or "inf"/"infinity"/"nan" in any case. Never depends on the process locale.
std::optional<double> parse_decimal_float(std::string_view text);

// The arguments after the program's own path. An option's next argument is
// always consumed as its value; a value that does not parse keeps the earlier
// one; a later value replaces an earlier one.
WindowSizeArgs parse_window_size_args(std::span<const std::string_view> args);
WindowSizeArgs parse_window_size_args(int argc, const char* const* argv);

// Targets in logical pixels are kept to what a toolkit accepts.
inline constexpr double kMinWindowExtent = 1.0;
inline constexpr double kMaxWindowExtent = 32767.0;

struct WindowSizeTarget {
    double width = 0;
    double height = 0;
    bool operator==(const WindowSizeTarget&) const = default;
};

// The inner size to ask for: on each axis the given value (or the current
// inner extent) plus the frame, clamped to 1 … 32767. A non-finite value counts
// as not given. `metrics` are in logical pixels; none means the window's
// queries failed (1600 × 1000, no frame).
WindowSizeTarget window_geometry_target(const WindowSizeArgs& size, const std::optional<WindowMetrics>& metrics);

// On the main thread: resizes window "main" (nothing when it is gone).
void apply_window_geometry(Shell& shell, const WindowSizeArgs& size);

// Waits for window "main" and its scale, then hands apply_window_geometry to
// the main thread. Looks every `poll` (10 ms); gives up waiting for the scales
// to agree after 50 looks. Returns when the task was handed over or refused.
// Returns at once when `stop` is requested.
void window_geometry_thread(Shell& shell, WindowSizeArgs size,
                            std::chrono::milliseconds poll = std::chrono::milliseconds(10), std::stop_token stop = {});

}  // namespace ferrovanta
