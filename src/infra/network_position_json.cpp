/*
 * Supplies the JSON codec for NetworkPosition and writes a position as a keyed member.
 */
#include "infra/network_position.h"

#include "json/record_json.h"

namespace ferrovanta {

FV_JSON_RECORD_CODEC(NetworkPosition)

void write_network_position_json(JsonWriter& w, std::string_view key, const NetworkPosition& p) {
    w.key(key);
    json_write(w, p);
}

}  // namespace ferrovanta
