#pragma once
// Occupancy sensors and their hardware addresses on the four feedback buses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "infra/ids.h"
#include "infra/network_position.h"
#include "json/record.h"

namespace ferrovanta {

// The number of each bus is the bus byte a hardware sensor event carries.
enum class SensorBus : std::uint8_t { Zeno = 0, RBus = 1, S88 = 2, Rs = 3 };

struct SensorAddress {
    SensorBus bus = SensorBus::Zeno;
    std::uint8_t first = 0;   // node / address / module / module
    std::uint8_t second = 0;  // pin / input / port / input

    friend constexpr bool operator==(const SensorAddress&, const SensorAddress&) = default;
};

// The JSON tag: "Zeno", "RBus", "S88", "RS".
std::string_view sensor_bus_tag(SensorBus bus);
// The variant's own name, used in messages: "Zeno", "RBus", "S88", "Rs".
std::string_view sensor_bus_name(SensorBus bus);
std::optional<SensorBus> sensor_bus_from_tag(std::string_view tag);
std::string_view sensor_address_first_key(SensorBus bus);
std::string_view sensor_address_second_key(SensorBus bus);
// "Rs { module: 2, input: 7 }": how an address appears in logs and on the console.
std::string sensor_address_text(const SensorAddress& address);

// {"type":tag, first, second}; read from an object with "type" anywhere in it,
// or from [tag, first, second].
void json_write(JsonWriter& w, const SensorAddress& a);
JsonResult<void> json_read(JsonIn& in, SensorAddress& a);
JsonValue json_value(const SensorAddress& a);

struct Sensor {
    SensorID id;
    SensorAddress address;
    bool is_inverted = false;
    NetworkPosition from;
    NetworkPosition to;
    std::optional<BlockID> block_id;
    bool state = false;

    friend bool operator==(const Sensor&, const Sensor&) = default;
};

// "address" is also read under its older name "hardware_address".
template <>
struct JsonDescription<Sensor> {
    static constexpr auto record =
        json_record("struct Sensor",  //
                    json_field("id", &Sensor::id),
                    json_field("address", &Sensor::address, JsonAlias{"hardware_address"}),
                    json_field("is_inverted", &Sensor::is_inverted, JsonFieldKind::Defaulted),
                    json_field("from", &Sensor::from),
                    json_field("to", &Sensor::to),
                    json_field("block_id", &Sensor::block_id, JsonFieldKind::Optional),
                    json_field("state", &Sensor::state));
};
FV_JSON_RECORD(Sensor);

}  // namespace ferrovanta
