/*
 * Supplies the JSON codec of Block by macro and writes a sensor's optional block id.
 */
#include "infra/block.h"

#include "json/record_json.h"

namespace ferrovanta {

FV_JSON_RECORD_CODEC(Block)

void write_block_id_field(JsonWriter& w, const std::optional<BlockID>& block_id) {
    w.key("block_id");
    json_write(w, block_id);
}

}  // namespace ferrovanta
