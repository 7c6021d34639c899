#pragma once
// The layout the rolling-stock and travel commands are tried on: three blocks
// in a line and a turnout to a siding, with two sensors in each block, and
// trains on it.
//
//   west (220) - middle (220) - turnout - east (220)
//                                   \---- siding (220, in no block)
//
// Blocks "West" (west), "Middle" (middle) and one without a name (east);
// sensors at 5..15 and 205..215 of each block's track, where no train stands.
// Rolling stock:
//   train 0 "Train 1" = [loco 0 (80 mm)], Stopped, head at west 200 running
//     towards middle; West reserved and occupied by it;
//   train 1 "Train 2" = [loco 1 (60 mm), loco 2 (60 mm), wagon 50 mm],
//     Stopped, head at east 200; the unnamed block reserved and occupied by it;
//   train 2 "Train 3" = [loco 3 (70 mm)], off the network.

#include <cstdint>
#include <filesystem>

#include "support/small_layout.h"

namespace ferrovanta::testing {

struct RollingLayout {
    RollingLayout();

    // Writes the project file in that interaction mode and returns its path.
    std::filesystem::path save(const std::filesystem::path& dir, const char* name = "line.fvx",
                               InteractionMode mode = InteractionMode::Edit);

    SmallLayout l;
    TrackID west, middle, turnout, east, siding;
    BlockID west_block, middle_block, east_block;
    SensorID sensors[6];
    LocomotiveID loco0, loco1, loco2, loco3;
    std::uint32_t train0 = 0, train1 = 0, train2 = 0;
};

}  // namespace ferrovanta::testing
