/*
 * Maps ActuatorKind to and from its name and moves a whole Actuator through JSON. Writing is left
 * to write_record, while reading goes field by field through a table whose positions select the
 * member to fill.
 */
#include "infra/actuator.h"

#include <array>

#include "infra/record_json.h"

namespace ferrovanta {

std::string_view actuator_kind_name(ActuatorKind kind) {
    switch (kind) {
        case ActuatorKind::Binary: return "Binary";
        case ActuatorKind::Discrete: return "Discrete";
        case ActuatorKind::Mapping: return "Mapping";
    }
    // Reached only by a value outside the three enumerators, such as one cast from an integer.
    return "Binary";
}

// The match is exact and case-sensitive: "Mapping" gives a kind, "mapping" gives nullopt.
std::optional<ActuatorKind> actuator_kind_from_name(std::string_view name) {
    if (name == "Binary") return ActuatorKind::Binary;
    if (name == "Discrete") return ActuatorKind::Discrete;
    if (name == "Mapping") return ActuatorKind::Mapping;
    return std::nullopt;
}

void json_write(JsonWriter& w, const Actuator& a) { write_record(w, a); }

JsonResult<void> json_read(JsonIn& in, Actuator& a) {
    static constexpr std::array<std::string_view, 3> kKinds = {"Binary", "Discrete", "Mapping"};
    // "address_chosen" may only be left out of an array together with "state",
    // which is required, so a short array names index 7.
    static constexpr JsonField kFields[] = {
        {"id"},
        {"track_id"},
        {"role"},
        {"kind"},
        {"label"},
        {"address"},
        {"address_chosen", JsonFieldKind::Defaulted},
        {"state"},
        {"is_inverted", JsonFieldKind::Defaulted},
        {"mapping", JsonFieldKind::Defaulted},
    };
    static constexpr JsonRecordSpec kSpec{"struct Actuator", kFields};
    // `field` is a position in kFields, so "state", the eighth entry, arrives as 7. Inserting or
    // moving an entry means renumbering the cases. Values go straight into `a`, not into a
    // temporary copy.
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(a.id);
            case 1: return in.read(a.track_id);
            case 2: return in.read(a.role);
            case 3: {
                auto kind = in.read_unit_enum(kKinds);
                if (!kind) return Err(std::move(kind).error());
                // The cast holds because kKinds lists the names in enumerator order: "Mapping" is
                // at index 2 and ActuatorKind::Mapping is 2.
                a.kind = static_cast<ActuatorKind>(*kind);
                return {};
            }
            case 4: return in.read(a.label);
            case 5: return in.read(a.address);
            case 6: return in.read(a.address_chosen);
            case 7: return in.read(a.state);
            case 8: return in.read(a.is_inverted);
            default: return in.read(a.mapping);
        }
    });
}

}  // namespace ferrovanta
