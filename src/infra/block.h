#pragma once
// A named stretch of track between two track ends, with the occupancy and
// reservation state that is saved with the project.

#include <cstdint>
#include <optional>
#include <string>

#include "infra/ids.h"
#include "infra/port_reference.h"
#include "json/record.h"

namespace ferrovanta {

// One end of a block: the end at its `from` limit or at its `to` limit. Also
// where a sensor sits in a point-mode block.
enum class BlockSide : std::uint8_t { Start = 0, End = 1 };

struct Block {
    BlockID id;
    std::string name;
    PortReference from;  // the limit at the block's Start end
    PortReference to;    // the limit at its End end
    std::optional<std::uint32_t> reserved_by;  // train id
    bool occupied = false;

    friend bool operator==(const Block&, const Block&) = default;
};

// The name may be left out (also at the end of an array, with everything
// after it); "reserved_by" may be missing from an object but not from an array.
template <>
struct JsonDescription<Block> {
    static constexpr auto record = json_record("struct Block",  //
                                               json_field("id", &Block::id),
                                               json_field("name", &Block::name, JsonFieldKind::Defaulted),
                                               json_field("from", &Block::from),
                                               json_field("to", &Block::to),
                                               json_field("reserved_by", &Block::reserved_by, JsonFieldKind::Optional),
                                               json_field("occupied", &Block::occupied));
};
FV_JSON_RECORD(Block);
// The member "block_id" of a sensor: the id, or null for none.
void write_block_id_field(JsonWriter& w, const std::optional<BlockID>& block_id);

}  // namespace ferrovanta
