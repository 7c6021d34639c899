#include "infra/sensor.h"

#include <array>

#include <fmt/format.h>

#include "infra/block.h"
#include "infra/record_json.h"

namespace ferrovanta {

std::string_view sensor_bus_tag(SensorBus bus) {
    switch (bus) {
        case SensorBus::Zeno: return "Zeno";
        case SensorBus::RBus: return "RBus";
        case SensorBus::S88: return "S88";
        case SensorBus::Rs: return "RS";
    }
    return "Zeno";
}

std::string_view sensor_bus_name(SensorBus bus) {
    return bus == SensorBus::Rs ? std::string_view("Rs") : sensor_bus_tag(bus);
}

std::optional<SensorBus> sensor_bus_from_tag(std::string_view tag) {
    if (tag == "Zeno") return SensorBus::Zeno;
    if (tag == "RBus") return SensorBus::RBus;
    if (tag == "S88") return SensorBus::S88;
    if (tag == "RS") return SensorBus::Rs;
    return std::nullopt;
}

std::string_view sensor_address_first_key(SensorBus bus) {
    switch (bus) {
        case SensorBus::Zeno: return "node";
        case SensorBus::RBus: return "address";
        case SensorBus::S88: return "module";
        case SensorBus::Rs: return "module";
    }
    return "node";
}

std::string_view sensor_address_second_key(SensorBus bus) {
    switch (bus) {
        case SensorBus::Zeno: return "pin";
        case SensorBus::RBus: return "input";
        case SensorBus::S88: return "port";
        case SensorBus::Rs: return "input";
    }
    return "pin";
}

std::string sensor_address_text(const SensorAddress& address) {
    return fmt::format("{} {{ {}: {}, {}: {} }}", sensor_bus_name(address.bus),
                       sensor_address_first_key(address.bus), address.first,
                       sensor_address_second_key(address.bus), address.second);
}

namespace {

constexpr std::array<std::string_view, 4> kBusTags = {"Zeno", "RBus", "S88", "RS"};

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

void json_write(JsonWriter& w, const SensorAddress& a) { write_record(w, a); }

JsonResult<void> json_read(JsonIn& in, SensorAddress& a) {
    return in.read_tagged("type", "internally tagged enum SensorAddress", kBusTags,
                          [&](JsonIn& content, std::size_t variant) -> JsonResult<void> {
                              a.bus = static_cast<SensorBus>(variant);
                              return content.read_record(
                                  kVariantSpecs[variant], [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
                                      return in.read(field == 0 ? a.first : a.second);
                                  });
                          });
}

void json_write(JsonWriter& w, const Sensor& s) { write_record(w, s); }

JsonResult<void> json_read(JsonIn& in, Sensor& s) {
    static constexpr JsonField kFields[] = {
        {"id"},
        {"address", JsonFieldKind::Required, {"hardware_address"}},
        {"is_inverted", JsonFieldKind::Defaulted},
        {"from"},
        {"to"},
        {"block_id", JsonFieldKind::Optional},
        {"state"},
    };
    static constexpr JsonRecordSpec kSpec{"struct Sensor", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(s.id);
            case 1: return in.read(s.address);
            case 2: return in.read(s.is_inverted);
            case 3: return in.read(s.from);
            case 4: return in.read(s.to);
            case 5: return in.read(s.block_id);
            default: return in.read(s.state);
        }
    });
}

}  // namespace ferrovanta
