/*
 * Writes and reads SpeedLimits and Level as JSON. Writing goes through the generic record walk,
 * while reading matches members against a local field table and switches on the resulting index,
 * so table order and case numbers must stay in step.
 */
#include "infra/speed_limits.h"

#include "infra/record_json.h"

namespace ferrovanta {

void json_write(JsonWriter& w, const SpeedLimits& limits) { write_record(w, limits); }

JsonResult<void> json_read(JsonIn& in, SpeedLimits& limits) {
    static constexpr JsonField kFields[] = {
        {"tracks", JsonFieldKind::Defaulted},
        {"blocks", JsonFieldKind::Defaulted},
        {"diverging", JsonFieldKind::Defaulted},
    };
    static constexpr JsonRecordSpec kSpec{"struct SpeedLimits", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(limits.tracks);
            case 1: return in.read(limits.blocks);
            // Stands for index 2, "diverging". A fourth field would also land here unless it gets
            // a case of its own.
            default: return in.read(limits.diverging);
        }
    });
}

void json_write(JsonWriter& w, const Level& level) { write_record(w, level); }

JsonResult<void> json_read(JsonIn& in, Level& level) {
    static constexpr JsonField kFields[] = {{"id"}, {"name"}, {"altitude"}};
    static constexpr JsonRecordSpec kSpec{"struct Level", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(level.id);
            case 1: return in.read(level.name);
            default: return in.read(level.altitude);
        }
    });
}

}  // namespace ferrovanta
