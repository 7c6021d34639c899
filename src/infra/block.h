#pragma once
// A named stretch of track between two track ends, with the occupancy and
// reservation state that is saved with the project.

#include <cstdint>
#include <optional>
#include <string>

#include "infra/ids.h"
#include "infra/port_reference.h"

namespace ferrovanta {

struct Block {
    BlockID id;
    std::string name;
    PortReference from;  // the limit at the block's Start end
    PortReference to;    // the limit at its End end
    std::optional<std::uint32_t> reserved_by;  // train id
    bool occupied = false;

    friend bool operator==(const Block&, const Block&) = default;
};

}  // namespace ferrovanta
