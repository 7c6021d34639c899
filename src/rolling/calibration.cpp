#include "rolling/calibration.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ferrovanta {
namespace {

// Rounds halves away from zero and clamps into [lo, hi]; NaN goes to lo so a
// bad table can never turn into undefined behaviour in the cast.
std::uint8_t round_into(double v, std::uint8_t lo, std::uint8_t hi) {
    double r = std::round(v);
    if (!(r >= lo)) return lo;
    if (r > hi) return hi;
    return static_cast<std::uint8_t>(r);
}

}  // namespace

std::uint8_t top_speed_step(std::uint16_t speed_steps) {
    switch (speed_steps) {
        case 0: return 0;
        case 14: return 14;
        case 28: return 28;
        case 128: return 126;
        default: return speed_steps > 255 ? 255 : static_cast<std::uint8_t>(speed_steps - 1);
    }
}

std::uint8_t speed_to_dcc_step(const Locomotive& loco, double speed_mms) {
    const double x = std::fabs(speed_mms);
    if (!(x >= 0.1)) return 0;
    const std::uint8_t top = top_speed_step(loco.speed_steps);

    if (!loco.calibration_table.empty()) {
        // Sorted on every call on purpose: the stored table keeps the user's order.
        std::vector<CalibrationEntry> sorted = loco.calibration_table;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const CalibrationEntry& a, const CalibrationEntry& b) { return a.mm_s < b.mm_s; });
        auto n = std::find_if(sorted.begin(), sorted.end(), [x](const CalibrationEntry& e) { return e.mm_s >= x; });
        std::uint8_t step;
        if (n == sorted.end()) {
            step = sorted.back().dcc_step;
        } else if (n == sorted.begin()) {
            step = round_into(n->dcc_step * x / n->mm_s, 0, 255);
        } else {
            auto p = std::prev(n);
            double rise = static_cast<double>(n->dcc_step) - static_cast<double>(p->dcc_step);
            step = round_into(p->dcc_step + (x - p->mm_s) / (n->mm_s - p->mm_s) * rise, 0, 255);
        }
        return std::min(top, step);
    }

    if (top == 0) return 0;
    double ratio = x / loco.max_speed;  // max_speed 0 gives +inf, clamped to 1 below
    if (std::isnan(ratio) || ratio > 1.0) ratio = 1.0;
    return round_into((top - 1) * ratio + 1.0, 1, top);
}

}  // namespace ferrovanta
