#include "infra/actuator.h"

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

}  // namespace ferrovanta
