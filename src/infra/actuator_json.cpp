/*
 * Gives ActuatorKind its JSON form, the bare name, for writer, reader and JsonValue alike, and
 * instantiates the record codec for Actuator. Both output paths take the name from
 * actuator_kind_name, so they cannot differ.
 */
#include "infra/actuator.h"

#include <array>

#include "json/record_json.h"

namespace ferrovanta {

std::string_view actuator_kind_name(ActuatorKind kind) {
    switch (kind) {
        case ActuatorKind::Binary: return "Binary";
        case ActuatorKind::Discrete: return "Discrete";
        case ActuatorKind::Mapping: return "Mapping";
    }
    return "Binary";
}

std::optional<ActuatorKind> actuator_kind_from_name(std::string_view name) {
    if (name == "Binary") return ActuatorKind::Binary;
    if (name == "Discrete") return ActuatorKind::Discrete;
    if (name == "Mapping") return ActuatorKind::Mapping;
    return std::nullopt;
}

namespace {
// Order matters: json_read casts the index found here to ActuatorKind, so "Discrete" must stay at
// 1.
constexpr std::array<std::string_view, 3> kKinds = {"Binary", "Discrete", "Mapping"};
}  // namespace

void json_write(JsonWriter& w, ActuatorKind kind) { w.string(actuator_kind_name(kind)); }

JsonResult<void> json_read(JsonIn& in, ActuatorKind& kind) {
    auto index = in.read_unit_enum(kKinds);
    // On failure the error is passed on and `kind` keeps its earlier value.
    if (!index) return Err(std::move(index).error());
    kind = static_cast<ActuatorKind>(*index);
    return {};
}

JsonValue json_value(ActuatorKind kind) { return JsonValue(actuator_kind_name(kind)); }

FV_JSON_RECORD_CODEC(Actuator)

}  // namespace ferrovanta
