/*
 * Turns the size options of the command line into a resize of the main window. Parsing keeps the
 * last valid value for each axis. window_geometry_thread then polls the shell until the scales
 * agree or it has looked often enough, and posts apply_window_geometry to the main thread, which
 * reads the metrics afresh to work out the target.
 */
#include "app_setup/window_size.h"

#include "common/worker.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace ferrovanta {

std::optional<double> parse_decimal_float(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // from_chars takes no '+', and it would take a second sign and the
    // "nan(chars)" form, which are not numbers here.
    if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    if (body.find('(') != std::string_view::npos) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // Refuses partial matches: "12px" stops at the p, and text with no number stops at its start.
    if (end != body.data() + body.size()) return std::nullopt;
    // Out of range: the nearest representable value, as a float parse rounds.
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves value untouched here, so the exponent's sign picks the limit: 1e-999
        // gives 0, 1e999 infinity.
        auto e = body.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
        value = tiny ? 0.0 : INFINITY;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

WindowSizeArgs parse_window_size_args(std::span<const std::string_view> args) {
    WindowSizeArgs out;
    std::size_t i = 0;
    while (i < args.size()) {
        std::optional<double>* option = nullptr;
        if (args[i] == "-w" || args[i] == "--width") option = &out.width;
        if (args[i] == "-h" || args[i] == "--height") option = &out.height;
        if (!option) {
            ++i;
            continue;
        }
        // An option at the very end has no value and is ignored.
        if (i + 1 >= args.size()) break;
        if (auto value = parse_decimal_float(args[i + 1])) *option = *value;
        // For "-w -h 500", "-h" is taken as the width's value and does not parse, then 500 is
        // skipped as unknown, so neither axis is set.
        i += 2;
    }
    return out;
}

WindowSizeArgs parse_window_size_args(int argc, const char* const* argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parse_window_size_args(args);
}

WindowSizeTarget window_geometry_target(const WindowSizeArgs& size, const std::optional<WindowMetrics>& metrics) {
    double inner_w = 1600, inner_h = 1000, outer_w = 1600, outer_h = 1000;
    if (metrics) {
        inner_w = metrics->inner_width;
        inner_h = metrics->inner_height;
        outer_w = metrics->outer_width;
        outer_h = metrics->outer_height;
    }
    auto axis = [](const std::optional<double>& given, double inner, double outer) {
        double base = given && std::isfinite(*given) ? *given : inner;
        // A given 800 with inner 1600 and outer 1616 becomes 816.
        double target = base + (outer - inner);
        // clamp would let NaN through, so it is replaced beforehand.
        if (std::isnan(target)) target = inner;
        return std::clamp(target, kMinWindowExtent, kMaxWindowExtent);
    };
    return {axis(size.width, inner_w, outer_w), axis(size.height, inner_h, outer_h)};
}

void apply_window_geometry(Shell& shell, const WindowSizeArgs& size) {
    auto metrics = shell.window_metrics();
    // Leaves before the 1600 × 1000 fallback could be applied to a window whose metrics are
    // missing.
    if (!metrics || !shell.main_window_exists()) return;
    auto target = window_geometry_target(size, metrics);
    (void)shell.set_inner_size(target.width, target.height);
}

void window_geometry_thread(Shell& shell, WindowSizeArgs size, std::chrono::milliseconds poll, std::stop_token stop) {
    for (int looks = 0; !stop.stop_requested(); ++looks) {
        if (auto metrics = shell.window_metrics()) {
            double window_scale = std::isfinite(metrics->scale_factor) ? metrics->scale_factor : 1.0;
            double monitor_scale = metrics->monitor_scale_factor.value_or(1.0);
            // looks also counts rounds without metrics. Once it reaches 50, about half a second at
            // 10 ms, the first metrics seen are enough. The posted task copies size, because this
            // thread may end before it runs, but refers to shell, which must outlive it.
            if (std::abs(window_scale - monitor_scale) < 0.001 || looks > 49) {
                (void)shell.run_on_main([&shell, size] { apply_window_geometry(shell, size); });
                return;
            }
        }
        if (wait_for_stop(stop, poll)) return;
    }
}

}  // namespace ferrovanta
