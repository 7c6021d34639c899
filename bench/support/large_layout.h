#pragma once
// A large layout built straight into the records, for benchmarks and tests:
// loops of real catalogue pieces with turnouts leading into short sidings,
// blocks along the loops with two sensors each, an actuator per turnout,
// locomotives with their trains placed on the loops, and a terrain grid.

#include <cstdint>

#include "project/project.h"

namespace ferrovanta::bench {

struct LargeLayoutSize {
    std::uint32_t tracks = 5000;
    std::uint32_t blocks = 200;
    std::uint32_t sensors = 400;
    std::uint32_t actuators = 400;
    std::uint32_t trains = 50;  // one locomotive each
    std::uint32_t terrain_cols = 300;
    std::uint32_t terrain_rows = 200;
    // Blocks on the plain stretches between a loop's turnouts, so that every
    // block's track path can be found; otherwise blocks run over turnouts.
    bool blocks_between_turnouts = false;
};

// Deterministic: the same size gives the same project. The project has the
// built-in catalogue attached and its tracks bound to their definitions.
Project make_large_layout(const LargeLayoutSize& size = {});

}  // namespace ferrovanta::bench
