#pragma once
// What a speed limit on a train's way belongs to: a track, a block, the
// project's diverging speed or one turnout's diverging limit.

#include <cstdint>
#include <string_view>

namespace ferrovanta {

enum class SpeedLimitSource : std::uint32_t { Track = 0, Block = 1, Diverging = 2, DivergingTrack = 3 };

// "Track", "Block", "Diverging", "DivergingTrack".
std::string_view speed_limit_source_name(SpeedLimitSource source);

}  // namespace ferrovanta
