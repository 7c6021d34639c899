/*
 * Reads and writes port references and the stored links that hold two of them. Each reader pairs a
 * field table with a callback that gets an index into it, so the table order decides which member
 * receives a value.
 */
#include "infra/connectivity.h"

#include "infra/record_json.h"

namespace ferrovanta {

void json_write(JsonWriter& w, const PortReference& r) { write_record(w, r); }

JsonResult<void> json_read(JsonIn& in, PortReference& r) {
    static constexpr JsonField kFields[] = {{"track"}, {"port"}};
    static constexpr JsonRecordSpec kSpec{"struct PortReference", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        // Index 0 is the track and 1 the port; swapping the table entries alone would cross the
        // two values.
        if (field == 0) return in.read(r.track);
        return in.read(r.port);
    });
}

void json_write(JsonWriter& w, const Connectivity& c) { write_record(w, c); }

JsonResult<void> json_read(JsonIn& in, Connectivity& c) {
    static constexpr JsonField kFields[] = {{"id"}, {"a"}, {"b"}};
    static constexpr JsonRecordSpec kSpec{"struct Connectivity", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(c.id);
            case 1: return in.read(c.a);
            default: return in.read(c.b);
        }
    });
}

}  // namespace ferrovanta
