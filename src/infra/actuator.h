#pragma once
// Switched devices of the layout (turnout motors and the like).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "infra/ids.h"
#include "json/reader.h"

namespace ferrovanta {

enum class ActuatorKind : std::uint8_t { Binary = 0, Discrete = 1, Mapping = 2 };

std::string_view actuator_kind_name(ActuatorKind kind);
std::optional<ActuatorKind> actuator_kind_from_name(std::string_view name);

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

// "kind" is read from its name or from {"Name": null} and always written as the name.
void json_write(JsonWriter& w, const Actuator& a);
JsonResult<void> json_read(JsonIn& in, Actuator& a);

}  // namespace ferrovanta
