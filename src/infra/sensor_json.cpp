/*
 * Reads and writes a sensor address as a tagged object whose two number keys depend on the bus,
 * and supplies the codec for Sensor, which holds such an address. The writers take tag and keys
 * from the sensor_* functions while the reader uses the tables here, so the spellings in both
 * places must agree.
 */
#include "infra/sensor.h"

#include <array>

#include "json/record_json.h"

namespace ferrovanta {

namespace {

// The position is the SensorBus number, because json_read casts the index to the enum: "S88" at 2
// gives SensorBus::S88. kVariantSpecs must keep the same order.
constexpr std::array<std::string_view, 4> kBusTags = {"Zeno", "RBus", "S88", "RS"};

// In these four tables the key at 0 fills first and the key at 1 fills second.
constexpr JsonField kZenoFields[] = {{"node"}, {"pin"}};
constexpr JsonField kRBusFields[] = {{"address"}, {"input"}};
constexpr JsonField kS88Fields[] = {{"module"}, {"port"}};
constexpr JsonField kRsFields[] = {{"module"}, {"input"}};
constexpr std::array<JsonRecordSpec, 4> kVariantSpecs = {
    JsonRecordSpec{"struct variant SensorAddress::Zeno", kZenoFields},
    JsonRecordSpec{"struct variant SensorAddress::RBus", kRBusFields},
    JsonRecordSpec{"struct variant SensorAddress::S88", kS88Fields},
    JsonRecordSpec{"struct variant SensorAddress::Rs", kRsFields},
};

}  // namespace

void json_write(JsonWriter& w, const SensorAddress& a) {
    w.begin_object();
    w.field_string("type", sensor_bus_tag(a.bus));
    w.field_u64(sensor_address_first_key(a.bus), a.first);
    w.field_u64(sensor_address_second_key(a.bus), a.second);
    w.end_object();
}

JsonValue json_value(const SensorAddress& a) {
    JsonValue::Object members;
    members.emplace_back("type", JsonValue(sensor_bus_tag(a.bus)));
    members.emplace_back(std::string(sensor_address_first_key(a.bus)), JsonValue(a.first));
    members.emplace_back(std::string(sensor_address_second_key(a.bus)), JsonValue(a.second));
    return JsonValue::object(std::move(members));
}

JsonResult<void> json_read(JsonIn& in, SensorAddress& a) {
    return in.read_tagged("type", "internally tagged enum SensorAddress", kBusTags,
                          [&](JsonIn& content, std::size_t variant) -> JsonResult<void> {
                              // The bus is stored before the numbers are read, so it stays changed
                              // if reading them fails.
                              a.bus = static_cast<SensorBus>(variant);
                              return content.read_record(
                                  kVariantSpecs[variant], [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
                                      return in.read(field == 0 ? a.first : a.second);
                                  });
                          });
}

FV_JSON_RECORD_CODEC(Sensor)

}  // namespace ferrovanta
