/*
 * Converts network positions and blocks between JSON and their structs. Writing hands the struct
 * to write_record; reading gives read_record a field table and a callback that picks the member by
 * its index in that table, so table order and switch cases must agree. Values go straight into the
 * caller's struct, so a failure part way can leave earlier members already changed.
 */
#include "infra/block.h"

#include "infra/network_position.h"
#include "infra/record_json.h"

namespace ferrovanta {

void json_write(JsonWriter& w, const NetworkPosition& p) { write_record(w, p); }

JsonResult<void> json_read(JsonIn& in, NetworkPosition& p) {
    static constexpr JsonField kFields[] = {{"track_id"}, {"path_id"}, {"abscissa"}};
    static constexpr JsonRecordSpec kSpec{"struct NetworkPosition", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(p.track_id);
            case 1: return in.read(p.path_id);
            // Takes index 2, the last table entry. A fourth entry added without its own case would
            // arrive as index 3 and be read into abscissa.
            default: return in.read(p.abscissa);
        }
    });
}

void write_network_position_json(JsonWriter& w, std::string_view key, const NetworkPosition& p) {
    w.key(key);
    json_write(w, p);
}

void json_write(JsonWriter& w, const Block& b) { write_record(w, b); }

JsonResult<void> json_read(JsonIn& in, Block& b) {
    // The name may be left out (also at the end of an array, with everything
    // after it); "reserved_by" may be missing from an object but not from an array.
    static constexpr JsonField kFields[] = {
        {"id"},
        {"name", JsonFieldKind::Defaulted},
        {"from"},
        {"to"},
        {"reserved_by", JsonFieldKind::Optional},
        {"occupied"},
    };
    static constexpr JsonRecordSpec kSpec{"struct Block", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(b.id);
            case 1: return in.read(b.name);
            case 2: return in.read(b.from);
            case 3: return in.read(b.to);
            case 4: return in.read(b.reserved_by);
            // Takes index 5, "occupied"; a new field needs its own case above.
            default: return in.read(b.occupied);
        }
    });
}

void write_block_id_field(JsonWriter& w, const std::optional<BlockID>& block_id) {
    w.key("block_id");
    json_write(w, block_id);
}

}  // namespace ferrovanta
