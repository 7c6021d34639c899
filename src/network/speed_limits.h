#pragma once
// Setting and clearing the speed limits of a track, of a turnout's diverging
// route and of a block. The travel supervisor reads them as they are stored.

#include <cstdint>
#include <optional>

#include "common/result.h"

namespace ferrovanta {

struct Project;

enum class SpeedLimitTarget : std::uint8_t { Track, Diverging, Block };

// With the project locked: takes the undo step first, then looks up the
// target ("Track not found", "Not a turnout", "Block not found" leave the
// step on the stack and change nothing else). A speed above 0 is stored as
// it is, replacing any earlier limit; none, 0 or a negative speed removes
// the limit (a missing one stays missing). Either way the whole record is
// pushed as "infra.speedLimits" and the project marked dirty.
Result<void> set_speed_limit(Project& project, SpeedLimitTarget target, std::uint32_t id,
                             std::optional<double> speed);

}  // namespace ferrovanta
