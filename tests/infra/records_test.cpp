/*
 * Fixes the names and ordering that sensors and actuators use, without going through JSON. Bus
 * tags and kind names must match exactly, case included, and the misspelt ones tried here give
 * nullopt. The two numbers of an address keep their order, while their labels change with the bus.
 */
#include <gtest/gtest.h>

#include "infra/actuator.h"
#include "infra/sensor.h"

namespace ferrovanta::records_test {
namespace {

TEST(SensorAddress, TextFormNamesTheVariantAndItsFields) {
    struct Case {
        SensorAddress address;
        const char* text;
    };
    const Case cases[] = {
        {{SensorBus::Zeno, 1, 2}, "Zeno { node: 1, pin: 2 }"},
        {{SensorBus::RBus, 4, 5}, "RBus { address: 4, input: 5 }"},
        {{SensorBus::S88, 0, 255}, "S88 { module: 0, port: 255 }"},
        {{SensorBus::Rs, 2, 7}, "Rs { module: 2, input: 7 }"},
    };
    for (const auto& c : cases) EXPECT_EQ(sensor_address_text(c.address), c.text);
}

TEST(SensorAddress, TagsAreCaseSensitiveAndRsIsWrittenRS) {
    EXPECT_EQ(sensor_bus_tag(SensorBus::Rs), "RS");
    EXPECT_EQ(sensor_bus_from_tag("RS"), SensorBus::Rs);
    EXPECT_EQ(sensor_bus_from_tag("Rs"), std::nullopt);
    EXPECT_EQ(sensor_bus_from_tag("rbus"), std::nullopt);
    // The bus number is what hardware events carry.
    EXPECT_EQ(static_cast<int>(SensorBus::S88), 2);
}

TEST(ActuatorKind, NamesAreExact) {
    for (ActuatorKind k : {ActuatorKind::Binary, ActuatorKind::Discrete, ActuatorKind::Mapping})
        EXPECT_EQ(actuator_kind_from_name(actuator_kind_name(k)), k);
    EXPECT_EQ(actuator_kind_from_name("binary"), std::nullopt);
}

TEST(ActuatorMapping, IsKeptInByteOrder) {
    Actuator a;
    // The names go in as b, a, B, ab. Uppercase bytes sort before lowercase ones and a prefix
    // before the longer name, which gives B, a, ab, b.
    for (const char* name : {"b", "a", "B", "ab"}) a.mapping[name] = 1;
    std::string order;
    for (const auto& [name, value] : a.mapping) order += name + ",";
    EXPECT_EQ(order, "B,a,ab,b,");
}

}  // namespace
}  // namespace ferrovanta::records_test
