// Sensors with their four kinds of bus address, and actuators.

#include <gtest/gtest.h>

#include "infra/actuator.h"
#include "infra/sensor.h"
#include "json_cases.h"

namespace ferrovanta::sensor_actuator_test {
namespace {

using testing::expect_cases;

TEST(SensorAddressJson, EveryBusReadsAndWritesItsOwnFields) {
    // Members may come in any order, even with the type last, but are written back with the type
    // first. In array form the tag leads and the two numbers follow in written order: ["RBus", 4,
    // 5] is address 4, input 5.
    expect_cases<SensorAddress>({
        {R"({"type": "Zeno", "node": 1, "pin": 2})", R"({"type":"Zeno","node":1,"pin":2})"},
        {R"({"address": 4, "input": 5, "type": "RBus"})", R"({"type":"RBus","address":4,"input":5})"},
        {R"(["S88", 0, 255])", R"({"type":"S88","module":0,"port":255})"},
        {R"(["RBus", 4, 5])", R"({"type":"RBus","address":4,"input":5})"},
        // Other variants' field names are skipped.
        {R"({"type": "RS", "node": 9, "module": 2, "input": 7})", R"({"type":"RS","module":2,"input":7})"},
        {R"({"module": 2, "input": 7, "type": "RS"})", R"({"type":"RS","module":2,"input":7})"},
    });
}

// The fields of the variant are read once the whole address is known: alone,
// their errors have no place in the text; inside a sensor they take the place
// where the address ends.
TEST(SensorAddressJson, Refusals) {
    // The tag is RS, although the enumerator and the array length errors below say Rs.
    const std::string tags = "expected one of `Zeno`, `RBus`, `S88`, `RS`";
    // A bad tag is caught as soon as it is read, so the text route can give its place: the text up
    // to the end of "Rs" has 13 characters, hence column 13. A missing type is known only at the
    // closing brace, column 25. In the array rows the reported length leaves out the tag, so
    // ["RS", 4] has length 1.
    expect_cases<SensorAddress>({
        {R"({"type": "Rs", "module": 2, "input": 7})", "unknown variant `Rs`, " + tags + " at line 1 column 13",
         "unknown variant `Rs`, " + tags},
        {R"({"type": "rbus", "address": 1, "input": 2})", "unknown variant `rbus`, " + tags + " at line 1 column 15",
         "unknown variant `rbus`, " + tags},
        {R"({"type": "RS", "input": 7})", "missing field `module`", "missing field `module`"},
        {R"({"type": "RS", "module": 300, "input": 7})", "invalid value: integer `300`, expected u8",
         "invalid value: integer `300`, expected u8"},
        {R"({"type": "RS", "module": -1, "input": 7})", "invalid value: integer `-1`, expected u8",
         "invalid value: integer `-1`, expected u8"},
        {R"({"type": "RS", "module": 2.0, "input": 7})", "invalid type: floating point `2.0`, expected u8",
         "invalid type: floating point `2.0`, expected u8"},
        {R"({"module": 2, "input": 7})", "missing field `type` at line 1 column 25", "missing field `type`"},
        {R"({"type": 3, "module": 2, "input": 7})", "invalid type: integer `3`, expected variant identifier at line 1 column 10",
         "invalid type: integer `3`, expected variant identifier"},
        {R"(["RBus", 4])", "invalid length 1, expected struct variant SensorAddress::RBus with 2 elements"},
        {R"(["RS", 4])", "invalid length 1, expected struct variant SensorAddress::Rs with 2 elements"},
        {R"(["RS", 4, 5, 6])", "invalid length 3, expected 2 elements in sequence"},
        {R"([])", "missing field `type`"},
        {R"("RS")", R"(invalid type: string "RS", expected internally tagged enum SensorAddress at line 1 column 4)",
         R"(invalid type: string "RS", expected internally tagged enum SensorAddress)"},
    });
}

// is_inverted and block_id are written even when the input left them out, as false and null. An
// abscissa given as 10 is written as 10.0.
constexpr const char* kSensorWritten =
    R"({"id":4,"address":{"type":"RS","module":2,"input":7},"is_inverted":false,)"
    R"("from":{"track_id":3,"path_id":11,"abscissa":10.0},"to":{"track_id":3,"path_id":11,"abscissa":20.5},)"
    R"("block_id":null,"state":false})";

TEST(SensorJson, FormsDefaultsAndTheOlderAddressKey) {
    // The key hardware_address is read as another name for address and written back as address. An
    // array gives the seven members in written order, and positions may be arrays too: [3, 11, 10]
    // is track 3, path 11, abscissa 10.
    expect_cases<Sensor>({
        {R"({"id": 4, "address": ["RS", 2, 7], "from": [3, 11, 10], "to": [3, 11, 20.5], "state": false})",
         kSensorWritten},
        {R"({"id": 4, "hardware_address": ["RS", 2, 7], "from": [3, 11, 10], "to": [3, 11, 20.5], "block_id": null, "state": false})",
         kSensorWritten},
        {R"([4, ["RS", 2, 7], false, [3, 11, 10], [3, 11, 20.5], null, false])", kSensorWritten},
        {R"({"id": 1, "address": {"type": "Zeno", "node": 1, "pin": 2}, "is_inverted": true, "from": [3, 11, 0], "to": [3, 11, 1], "block_id": 9, "state": true})",
         R"({"id":1,"address":{"type":"Zeno","node":1,"pin":2},"is_inverted":true,)"
         R"("from":{"track_id":3,"path_id":11,"abscissa":0.0},"to":{"track_id":3,"path_id":11,"abscissa":1.0},)"
         R"("block_id":9,"state":true})"},
    });
}

// Errors in an address's own fields are placed where the address ends: 21 characters before it and
// its own 26 make column 47.
TEST(SensorJson, Refusals) {
    // Both address names together count as one member given twice. The value route refuses this as
    // well, because the two names differ and both survive parsing. The length reported for a short
    // array is not its element count: [4, ["RS", 2, 7]] has two elements, is_inverted takes its
    // default as the third, and from is the first without a default, so the length is 3.
    expect_cases<Sensor>({
        {R"({"id": 4, "address": ["RS", 2, 7], "hardware_address": ["RS", 2, 7], "from": [3, 11, 10], "to": [3, 11, 20.5], "state": false})",
         "duplicate field `address` at line 1 column 53", "duplicate field `address`"},
        {R"({"id": 4, "address": ["RS", 2, 7], "from": [3, 11, 10], "to": [3, 11, 20.5]})",
         "missing field `state` at line 1 column 76", "missing field `state`"},
        {R"({"address": ["RS", 2, 7], "from": [3, 11, 10], "to": [3, 11, 20.5]})",
         "missing field `id` at line 1 column 67", "missing field `id`"},
        {R"({"id": 4, "address": {"type": "RS", "input": 7}, "from": [3, 11, 10], "to": [3, 11, 20.5], "state": false})",
         "missing field `module` at line 1 column 47", "missing field `module`"},
        {R"({"id": 4, "address": ["RS", 2, 7, 1], "from": [3, 11, 10], "to": [3, 11, 20.5], "state": false})",
         "invalid length 3, expected 2 elements in sequence at line 1 column 36",
         "invalid length 3, expected 2 elements in sequence"},
        {R"([4, ["RS", 2, 7]])", "invalid length 3, expected struct Sensor with 7 elements at line 1 column 17",
         "invalid length 3, expected struct Sensor with 7 elements"},
        {R"(true)", "invalid type: boolean `true`, expected struct Sensor at line 1 column 4",
         "invalid type: boolean `true`, expected struct Sensor"},
    });
}

// Shows what the reader supplies for absent members: address_chosen true, is_inverted false and an
// empty mapping.
constexpr const char* kActuatorDefaults =
    R"({"id":1,"track_id":4,"role":"Motor","kind":"Binary","label":"Motor 4/Motor","address":12,)"
    R"("address_chosen":true,"state":"Straight","is_inverted":false,"mapping":{}})";

TEST(ActuatorJson, FormsAndDefaults) {
    // The array may stop after state, its eighth element, because the two that follow have
    // defaults. A kind may also be an object holding its name with null, and is written back as
    // the bare name. Mapping names come out in byte order, with "B" first.
    expect_cases<Actuator>({
        {R"({"id": 1, "track_id": 4, "role": "Motor", "kind": "Binary", "label": "Motor 4/Motor", "address": 12, "state": "Straight"})",
         kActuatorDefaults},
        {R"([1, 4, "Motor", "Binary", "Motor 4/Motor", 12, true, "Straight"])", kActuatorDefaults},
        {R"({"id": 1, "track_id": 4, "role": "Motor", "kind": {"Mapping": null}, "label": "L", "address": 65535,
             "address_chosen": false, "state": "Thrown", "is_inverted": true, "mapping": {"b": 1, "a": 2, "B": 3, "ab": 4}})",
         R"({"id":1,"track_id":4,"role":"Motor","kind":"Mapping","label":"L","address":65535,)"
         R"("address_chosen":false,"state":"Thrown","is_inverted":true,"mapping":{"B":3,"a":2,"ab":4,"b":1}})"},
    });
    // The same mapping name twice keeps the later value on the text route.
    EXPECT_EQ(from_json_text<Actuator>(R"([1, 4, "M", "Mapping", "L", 0, true, "0", false, {"a": 1, "a": 2}])")
                  ->mapping.at("a"),
              2u);
}

TEST(ActuatorJson, Refusals) {
    // The expected columns count these 74 characters, so an edit here shifts them. With the
    // opening brace and the 18 characters up to the end of "binary", the unknown kind is reported
    // at column 93.
    const std::string base = R"("id": 1, "track_id": 4, "role": "Motor", "label": "L", "state": "Straight")";
    // Member names are case-sensitive: "Kind" is skipped, so kind is found missing at the closing
    // brace, column 108. A null mapping is refused although an absent one is accepted. Arrays of
    // six and seven elements both report length 7, because address_chosen, the seventh, has a
    // default and state, the eighth, has none.
    expect_cases<Actuator>({
        {"{" + base + R"(, "kind": "binary", "address": 1})",
         "unknown variant `binary`, expected one of `Binary`, `Discrete`, `Mapping` at line 1 column 93",
         "unknown variant `binary`, expected one of `Binary`, `Discrete`, `Mapping`"},
        {"{" + base + R"(, "Kind": "Binary", "address": 1})", "missing field `kind` at line 1 column 108",
         "missing field `kind`"},
        {"{" + base + R"(, "kind": "Binary", "address": 65536})", "invalid value: integer `65536`, expected u16 at line 1 column 111",
         "invalid value: integer `65536`, expected u16"},
        {"{" + base + R"(, "kind": "Binary", "address": -1})", "invalid value: integer `-1`, expected u16 at line 1 column 108",
         "invalid value: integer `-1`, expected u16"},
        {"{" + base + R"(, "kind": "Binary", "address": 3.0})", "invalid type: floating point `3.0`, expected u16 at line 1 column 109",
         "invalid type: floating point `3.0`, expected u16"},
        {"{" + base + R"(, "kind": "Binary", "address": 1, "mapping": null})", "invalid type: null, expected a map at line 1 column 124",
         "invalid type: null, expected a map"},
        {R"({"id": 1, "track_id": 4, "role": "Motor", "kind": "Binary", "label": "L", "address": 1})",
         "missing field `state` at line 1 column 87", "missing field `state`"},
        {R"({"id": 1, "track_id": 4, "role": "Motor", "label": "L", "address": 1})",
         "missing field `kind` at line 1 column 69", "missing field `kind`"},
        {R"([1, 4, "Motor", "Binary", "L", 12])", "invalid length 7, expected struct Actuator with 10 elements at line 1 column 34",
         "invalid length 7, expected struct Actuator with 10 elements"},
        {R"([1, 4, "Motor", "Binary", "L", 12, true])", "invalid length 7, expected struct Actuator with 10 elements at line 1 column 40",
         "invalid length 7, expected struct Actuator with 10 elements"},
    });
    // The object form of a kind needs one name with null as its value. A value of 1, no name and
    // two names are all refused.
    for (const char* kind : {R"({"Binary": 1})", R"({})", R"({"Binary": null, "Mapping": null})"}) {
        const std::string text = "{" + base + R"(, "address": 1, "kind": )" + kind + "}";
        SCOPED_TRACE(text);
        EXPECT_FALSE(from_json_text<Actuator>(text));
        // The text is well-formed JSON, so parsing succeeds and the refusal has to come from
        // reading the actuator.
        EXPECT_FALSE(from_json_value<Actuator>(parse_json(text).value()));
    }
}

}  // namespace
}  // namespace ferrovanta::sensor_actuator_test
