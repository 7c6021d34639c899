#pragma once
// One end of a placed track piece: the piece and one port of its definition.

#include <cstddef>
#include <functional>

#include "infra/ids.h"
#include "json/record.h"

namespace ferrovanta {

struct PortReference {
    TrackID track;
    PortID port;

    friend constexpr auto operator<=>(const PortReference&, const PortReference&) = default;
    friend constexpr bool operator==(const PortReference&, const PortReference&) = default;
};

// Always written {"track":…,"port":…}; read from that object (any key order,
// other keys skipped) or from [track, port].
template <>
struct JsonDescription<PortReference> {
    static constexpr auto record = json_record("struct PortReference",  //
                                               json_field("track", &PortReference::track),
                                               json_field("port", &PortReference::port));
};
FV_JSON_RECORD(PortReference);

}  // namespace ferrovanta

template <>
struct std::hash<ferrovanta::PortReference> {
    std::size_t operator()(const ferrovanta::PortReference& r) const noexcept {
        // Port ids are already well spread catalogue hashes; mixing in the track keeps
        // the same port of different pieces apart.
        return std::hash<std::uint64_t>{}(r.port.value ^ (std::uint64_t{r.track.value} * 0x9E3779B97F4A7C15ull));
    }
};
