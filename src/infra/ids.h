#pragma once
// Named id types: a TrackID cannot be passed where a BlockID is wanted.

#include <compare>
#include <cstdint>
#include <functional>
#include <limits>

namespace ferrovanta {

template <class Tag, class Rep>
struct Id {
    using rep_type = Rep;
    Rep value = 0;

    constexpr Id() = default;
    constexpr explicit Id(Rep v) : value(v) {}

    friend constexpr auto operator<=>(Id, Id) = default;
    friend constexpr bool operator==(Id, Id) = default;
};

// 32-bit ids handed out by the project's entity collections.
using TrackID = Id<struct TrackTag, std::uint32_t>;
using BlockID = Id<struct BlockTag, std::uint32_t>;
using SensorID = Id<struct SensorTag, std::uint32_t>;
using ActuatorID = Id<struct ActuatorTag, std::uint32_t>;
using LocomotiveID = Id<struct LocomotiveTag, std::uint32_t>;
using TravelID = Id<struct TravelTag, std::uint32_t>;
using TravelRequestID = Id<struct TravelRequestTag, std::uint32_t>;

// 64-bit ids computed from catalogue keys.
using PortID = Id<struct PortTag, std::uint64_t>;
using PathID = Id<struct PathTag, std::uint64_t>;

}  // namespace ferrovanta

template <class Tag, class Rep>
struct std::hash<ferrovanta::Id<Tag, Rep>> {
    std::size_t operator()(ferrovanta::Id<Tag, Rep> id) const noexcept { return std::hash<Rep>{}(id.value); }
};
