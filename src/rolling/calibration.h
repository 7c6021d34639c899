#pragma once
// Turning a model speed (mm/s) into a decoder speed step for one locomotive.

#include <cstdint>

#include "rolling/locomotive.h"

namespace ferrovanta {

// The highest step of a speed-step mode: 14 and 28 as they are, 126 for 128,
// one below the mode otherwise, capped at 255.
std::uint8_t top_speed_step(std::uint16_t speed_steps);

// The step for |speed_mms|, from the calibration table when it has entries,
// else on a straight line up to max_speed. Never fails; below 0.1 mm/s it is 0.
std::uint8_t speed_to_dcc_step(const Locomotive& loco, double speed_mms);

}  // namespace ferrovanta
