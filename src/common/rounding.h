#pragma once
// Rounding to a fixed step, as the landscape stores its coordinates: halves
// away from zero, and never a result that is not finite.

#include <cmath>
#include <optional>

namespace ferrovanta {

// round(v × steps_per_unit) / steps_per_unit; none when v is not finite or the
// scaling overflows (a coordinate near the largest double would become infinite).
inline std::optional<double> round_to_step(double v, double steps_per_unit) {
    const double scaled = v * steps_per_unit;
    if (!std::isfinite(scaled)) return std::nullopt;
    const double r = std::round(scaled) / steps_per_unit;
    if (!std::isfinite(r)) return std::nullopt;
    return r;
}

inline std::optional<double> round_to_tenth(double v) { return round_to_step(v, 10.0); }

// The same where the caller has checked `v` to be finite: a value too large to
// scale is already a whole number of steps and comes back as it is, so the
// result stays finite.
inline double round_to_step_kept(double v, double steps_per_unit) {
    return round_to_step(v, steps_per_unit).value_or(v);
}

}  // namespace ferrovanta
