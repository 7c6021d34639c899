/*
 * Turns the bus of a sensor address into the words used in JSON and messages: its tag, its name
 * and the keys of its two numbers. sensor_address_text joins name, keys and numbers into one
 * readable line.
 */
#include "infra/sensor.h"

#include <fmt/format.h>


namespace ferrovanta {

std::string_view sensor_bus_tag(SensorBus bus) {
    switch (bus) {
        case SensorBus::Zeno: return "Zeno";
        case SensorBus::RBus: return "RBus";
        case SensorBus::S88: return "S88";
        case SensorBus::Rs: return "RS";
    }
    // Reached only when the enum holds a value outside the four listed; the key functions then
    // fall back to the Zeno keys as well.
    return "Zeno";
}

std::string_view sensor_bus_name(SensorBus bus) {
    return bus == SensorBus::Rs ? std::string_view("Rs") : sensor_bus_tag(bus);
}

// The match is exact: "RS" is accepted, but the message form "Rs" gives nullopt.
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
    // Doubled braces are how fmt prints a literal brace.
    return fmt::format("{} {{ {}: {}, {}: {} }}", sensor_bus_name(address.bus),
                       sensor_address_first_key(address.bus), address.first,
                       sensor_address_second_key(address.bus), address.second);
}

}  // namespace ferrovanta
