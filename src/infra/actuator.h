#pragma once
// Switched devices of the layout (turnout motors and the like).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "infra/ids.h"
#include "json/record.h"

namespace ferrovanta {

enum class ActuatorKind : std::uint8_t { Binary = 0, Discrete = 1, Mapping = 2 };

std::string_view actuator_kind_name(ActuatorKind kind);
std::optional<ActuatorKind> actuator_kind_from_name(std::string_view name);
// Written as the name; read from the name or from {"Name": null}.
void json_write(JsonWriter& w, ActuatorKind kind);
JsonResult<void> json_read(JsonIn& in, ActuatorKind& kind);
JsonValue json_value(ActuatorKind kind);

struct Actuator {
    ActuatorID id;
    TrackID track_id;
    std::string role;
    ActuatorKind kind = ActuatorKind::Binary;
    std::string label;
    std::uint16_t address = 0;  // 0: no address set
    bool address_chosen = true;
    std::string state;
    bool is_inverted = false;
    // Ordered by the names' bytes, which is the written order.
    std::map<std::string, std::uint32_t> mapping;

    friend bool operator==(const Actuator&, const Actuator&) = default;
};

// "address_chosen" may only be left out of an array together with "state",
// which is required, so a short array names index 7.
template <>
struct JsonDescription<Actuator> {
    static constexpr auto record =
        json_record("struct Actuator",  //
                    json_field("id", &Actuator::id),
                    json_field("track_id", &Actuator::track_id),
                    json_field("role", &Actuator::role),
                    json_field("kind", &Actuator::kind),
                    json_field("label", &Actuator::label),
                    json_field("address", &Actuator::address),
                    json_field("address_chosen", &Actuator::address_chosen, JsonFieldKind::Defaulted),
                    json_field("state", &Actuator::state),
                    json_field("is_inverted", &Actuator::is_inverted, JsonFieldKind::Defaulted),
                    json_field("mapping", &Actuator::mapping, JsonFieldKind::Defaulted));
};
FV_JSON_RECORD(Actuator);

}  // namespace ferrovanta
