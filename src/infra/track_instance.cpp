/*
 * Writes and reads placed track pieces as JSON, along with the flexible curves nested in them.
 * Reading goes from the outside in: a piece reads its flexible_data, that reads a list of nodes,
 * and a node reads its points. The readers pair a field table with a choice on the field index,
 * and the two must keep the same order.
 */
#include "infra/track_instance.h"

#include "infra/record_json.h"

namespace ferrovanta {

void json_write(JsonWriter& w, const FlexNode& n) { write_record(w, n); }

JsonResult<void> json_read(JsonIn& in, FlexNode& n) {
    static constexpr JsonField kFields[] = {
        {"position"},
        {"left_handle", JsonFieldKind::Optional},
        {"right_handle", JsonFieldKind::Optional},
    };
    static constexpr JsonRecordSpec kSpec{"struct FlexNode", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(n.position);
            case 1: return in.read(n.left_handle);
            default: return in.read(n.right_handle);
        }
    });
}

void json_write(JsonWriter& w, const FlexibleData& f) { write_record(w, f); }

JsonResult<void> json_read(JsonIn& in, FlexibleData& f) {
    static constexpr JsonField kFields[] = {{"path"}, {"length"}};
    static constexpr JsonRecordSpec kSpec{"struct FlexibleData", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        if (field == 0) return in.read(f.path);
        // The length is taken as stored and not worked out from the nodes, so whoever changes the
        // path has to keep it in step.
        return in.read(f.length);
    });
}

void json_write(JsonWriter& w, const TrackInstance& t) { write_record(w, t); }

JsonResult<void> json_read(JsonIn& in, TrackInstance& t) {
    // "definition" is derived from (vendor, reference) after every load, so it
    // may be missing anywhere; a short array therefore never names its index.
    static constexpr JsonField kFields[] = {
        {"id"},
        {"vendor"},
        {"reference"},
        {"definition", JsonFieldKind::Defaulted},
        {"position"},
        {"rotation"},
        {"active_path_id"},
        {"flexible_data", JsonFieldKind::Optional},
        {"port_offsets"},
        {"port_altitudes", JsonFieldKind::Defaulted},
        {"real_length", JsonFieldKind::Defaulted},
    };
    // The table gives indexes 0 to 10 for the switch below. A field inserted after "rotation"
    // would take index 6 and move "active_path_id" to 7, so the later cases must be renumbered
    // with it, or values would be read into the wrong members.
    static constexpr JsonRecordSpec kSpec{"struct TrackInstance", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(t.id);
            case 1: return in.read(t.vendor);
            case 2: return in.read(t.reference);
            case 3: return in.read(t.definition);
            case 4: return in.read(t.position);
            case 5: return in.read(t.rotation);
            case 6: return in.read(t.active_path_id);
            case 7: return in.read(t.flexible_data);
            case 8: return in.read(t.port_offsets);
            case 9: return in.read(t.port_altitudes);
            // Index 10, the last entry of the table.
            default: return in.read(t.real_length);
        }
    });
}

}  // namespace ferrovanta
