#pragma once
// A named stretch of track between two track ends, with the occupancy and
// reservation state that is saved with the project.

#include <cstdint>
#include <optional>
#include <string>

#include "infra/ids.h"
#include "infra/port_reference.h"
#include "json/reader.h"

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

void json_write(JsonWriter& w, const Block& b);
JsonResult<void> json_read(JsonIn& in, Block& b);
// The member "block_id" of a sensor: the id, or null for none.
void write_block_id_field(JsonWriter& w, const std::optional<BlockID>& block_id);

}  // namespace ferrovanta
