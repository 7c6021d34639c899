/*
 * Checks how the list of command stations is written as JSON, read back and validated. Most
 * reading tests send the same JSON through two routes, straight from text and by way of a parsed
 * JsonValue, and compare both results, since the routes differ in a few places such as repeated
 * keys and error positions. Reading settles only shape and number range; whether a host, port or
 * address is usable is left to validate_hardware_config, which the last table covers. Tables of
 * cases drive most of it, with small builders for the three kinds of station.
 */
#include "project/hardware_config.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/read_both_routes.h"

namespace ferrovanta::hardware_config_test {
namespace {

using test::expect_refused_on_both;
using test::read_both;

// The builders check nothing, so the tables can also hold stations that validation must refuse,
// such as an empty host or port 0.
CommandStationConfig z21(std::string id, std::string host, std::uint16_t port) {
    return {std::move(id), Z21Station{std::move(host), port}};
}
CommandStationConfig ecos(std::string id, std::string host, std::uint16_t port) {
    return {std::move(id), EcosStation{std::move(host), port}};
}
// Leaving out the address gives a station without one, which is not the same as address 0: the
// first is valid, the second is refused.
CommandStationConfig lenz(std::string id, std::string port, std::optional<std::uint8_t> address = std::nullopt) {
    return {std::move(id), LenzStation{std::move(port), address}};
}

TEST(HardwareConfig, DefaultIsOneZ21) {
    EXPECT_EQ(to_json(default_hardware_config()),
              R"({"command_stations":[{"id":"z21","kind":"Z21","host":"192.168.0.111","port":21105}]})");
    // A HardwareConfig made with no initialiser holds the default station. HardwareConfig{{}},
    // used further down, holds an empty list instead; the two must not be mixed up.
    EXPECT_EQ(HardwareConfig{}, default_hardware_config());
}

// The two Lenz stations differ in having an address: when there is none, the key is left out
// rather than written as null.
TEST(HardwareConfig, WritesEachKindFlatAndRoundTrips) {
    HardwareConfig config{{z21("a", "10.0.0.2", 21105), ecos("b", "ecos.local", 15471), lenz("c", "/dev/ttyUSB0", 30),
                           lenz("d", "COM 3")}};
    const std::string compact =
        R"({"command_stations":[{"id":"a","kind":"Z21","host":"10.0.0.2","port":21105},)"
        R"({"id":"b","kind":"ECoS","host":"ecos.local","port":15471},)"
        R"({"id":"c","kind":"Lenz","serial_port":"/dev/ttyUSB0","xpressnet_address":30},)"
        R"({"id":"d","kind":"Lenz","serial_port":"COM 3"}]})";
    EXPECT_EQ(to_json(config), compact);
    // Layout must not affect reading, so the pretty form has to come back as the same config as
    // the compact one.
    for (JsonStyle style : {JsonStyle::Compact, JsonStyle::Pretty}) {
        auto r = read_both<HardwareConfig>(to_json(config, style));
        ASSERT_TRUE(r.text.has_value()) << r.text.error();
        ASSERT_TRUE(r.value.has_value()) << r.value.error();
        EXPECT_EQ(*r.text, config);
        EXPECT_EQ(*r.value, config);
    }
    // Going through a value loses the order of writing: keys come out sorted, with host before id
    // and kind. The text written directly keeps id and kind first.
    EXPECT_EQ(to_json_text(hardware_config_to_value(config)),
              R"({"command_stations":[{"host":"10.0.0.2","id":"a","kind":"Z21","port":21105},)"
              R"({"host":"ecos.local","id":"b","kind":"ECoS","port":15471},)"
              R"({"id":"c","kind":"Lenz","serial_port":"/dev/ttyUSB0","xpressnet_address":30},)"
              R"({"id":"d","kind":"Lenz","serial_port":"COM 3"}]})");
}

TEST(HardwareConfig, AcceptedForms) {
    struct Case {
        const char* json;
        HardwareConfig expected;
    };
    // A missing list means the default station, while a list that is present but empty stays
    // empty. A record may also come as an array of its fields, so in [[...]] the outer array is
    // the config and the inner one the list. Keys may stand in any order, and those the kind does
    // not use are ignored whatever their type, like host 5 on a Lenz station. Port 0, an empty
    // host, a repeated id and address 255 all read well here, though validation refuses them.
    const std::vector<Case> cases = {
        {"{}", default_hardware_config()},
        {"[]", default_hardware_config()},
        {R"({"command_stations":[]})", HardwareConfig{{}}},
        {R"([[{"id":"x","kind":"ECoS","host":"h","port":1}]])", HardwareConfig{{ecos("x", "h", 1)}}},
        {R"({"command_stations":[{"port":0,"host":"","extra":[1],"kind":"Z21","id":"z"},)"
         R"({"id":"z","kind":"Lenz","serial_port":" ","xpressnet_address":null,"host":5}]})",
         HardwareConfig{{z21("z", "", 0), lenz("z", " ")}}},
        {R"({"command_stations":[{"id":"l","kind":"Lenz","serial_port":"p","xpressnet_address":255}]})",
         HardwareConfig{{lenz("l", "p", 255)}}},
    };
    for (const Case& c : cases) {
        auto r = read_both<HardwareConfig>(c.json);
        ASSERT_TRUE(r.text.has_value()) << c.json << r.text.error();
        ASSERT_TRUE(r.value.has_value()) << c.json << r.value.error();
        EXPECT_EQ(*r.text, c.expected) << c.json;
        EXPECT_EQ(*r.value, c.expected) << c.json;
    }
}

// The name becomes part of the test's name, so it must be unique in the table and made of letters
// and digits only.
struct Refusal {
    const char* name;
    const char* json;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class HardwareConfigRefusal : public ::testing::TestWithParam<Refusal> {};

// One expected message serves both routes, so the wording of a refusal has to agree between them.
TEST_P(HardwareConfigRefusal, OnBothRoutes) {
    expect_refused_on_both<HardwareConfig>(GetParam().json, GetParam().message);
}

// Puts one station in an otherwise valid config by joining adjacent string literals, so body must
// itself be a literal. The commas inside a raw string do not split the macro argument.
#define STATION(body) R"({"command_stations":[)" body "]}"

// The number cases sit just outside the type: 65536 and -1 for a 16-bit port, 256 for an 8-bit
// address. 80.0 is refused although it is whole, because it is written as a floating point number.
// Null is refused for the list and for a port, unlike the optional address, where it means none.
// The kind is matched with its case, so "z21" is unknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, HardwareConfigRefusal,
    ::testing::Values(
        Refusal{"ListNotArray", R"({"command_stations":{}})", "invalid type: map, expected a sequence"},
        Refusal{"ListNull", R"({"command_stations":null})", "invalid type: null, expected a sequence"},
        Refusal{"StationNotObject", STATION(R"("z21")"),
                "invalid type: string \"z21\", expected struct CommandStationConfig"},
        Refusal{"StationAsArray", STATION(R"(["Z21","z","h",1])"),
                "invalid type: sequence, expected struct CommandStationConfig"},
        Refusal{"MissingKind", STATION(R"({"id":"z","host":"h","port":1})"), "missing field `kind`"},
        Refusal{"UnknownKind", STATION(R"({"id":"z","kind":"z21","host":"h","port":1})"),
                "unknown variant `z21`, expected one of `Z21`, `ECoS`, `Lenz`"},
        Refusal{"MissingId", STATION(R"({"kind":"Z21","host":"h","port":1})"), "missing field `id`"},
        Refusal{"IdNotText", STATION(R"({"id":1,"kind":"Z21","host":"h","port":1})"),
                "invalid type: integer `1`, expected a string"},
        Refusal{"MissingHost", STATION(R"({"id":"z","kind":"ECoS","port":1})"), "missing field `host`"},
        Refusal{"MissingPort", STATION(R"({"id":"z","kind":"Z21","host":"h"})"), "missing field `port`"},
        Refusal{"PortTooLarge", STATION(R"({"id":"z","kind":"Z21","host":"h","port":65536})"),
                "invalid value: integer `65536`, expected u16"},
        Refusal{"PortNegative", STATION(R"({"id":"z","kind":"Z21","host":"h","port":-1})"),
                "invalid value: integer `-1`, expected u16"},
        Refusal{"PortWithFraction", STATION(R"({"id":"z","kind":"Z21","host":"h","port":80.0})"),
                "invalid type: floating point `80.0`, expected u16"},
        Refusal{"PortNull", STATION(R"({"id":"z","kind":"Z21","host":"h","port":null})"),
                "invalid type: null, expected u16"},
        Refusal{"MissingSerialPort", STATION(R"({"id":"l","kind":"Lenz"})"), "missing field `serial_port`"},
        Refusal{"AddressTooLarge", STATION(R"({"id":"l","kind":"Lenz","serial_port":"p","xpressnet_address":256})"),
                "invalid value: integer `256`, expected u8"},
        Refusal{"AddressText", STATION(R"({"id":"l","kind":"Lenz","serial_port":"p","xpressnet_address":"3"})"),
                "invalid type: string \"3\", expected u8"},
        Refusal{"NotARecord", "5", "invalid type: integer `5`, expected struct HardwareConfig"}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return i.param.name; });

#undef STATION

// The routes notice the extra element differently. A parsed array knows its length and reports 2,
// while the text reader takes the first element and then meets characters it did not expect.
TEST(HardwareConfig, LongerArrayFormIsRefused) {
    auto r = read_both<HardwareConfig>("[[],[]]");
    ASSERT_FALSE(r.value.has_value());
    EXPECT_EQ(r.value.error(), "invalid length 2, expected fewer elements in array");
    ASSERT_FALSE(r.text.has_value());
    // Finding the prefix at position 0 is a "starts with" test; the column is left open.
    EXPECT_EQ(r.text.error().rfind("trailing characters at line 1 column ", 0), 0u) << r.text.error();
}

TEST(HardwareConfig, RepeatedKeyIsRefusedInSnapshotsAndTakenLastInFiles) {
    // "Z21" is a valid value for each of these three keys, so the repetition is the only thing
    // left to refuse.
    for (const char* key : {"host", "kind", "id"}) {
        const std::string json = std::string(R"({"command_stations":[{"id":"a","kind":"Z21","host":"h","port":1,")") +
                                 key + R"(":"Z21"}]})";
        auto r = read_both<HardwareConfig>(json);
        ASSERT_FALSE(r.text.has_value()) << json;
        EXPECT_EQ(r.text.error().rfind(std::string("duplicate field `") + key + "` at line 1 column ", 0), 0u)
            << r.text.error();
        // A parsed object holds one value per key, so the repetition is gone before the config is
        // read, and this route accepts what the text route refuses.
        EXPECT_TRUE(r.value.has_value()) << json;
    }
}

// The command route expects the config under the key "config" and puts the names of the argument
// and the command before the reason, both for a bad value and for a missing key.
TEST(HardwareConfig, EntryPointsOfEachRoute) {
    EXPECT_EQ(*read_hardware_config("{}"), default_hardware_config());
    EXPECT_EQ(*hardware_config_from_value(*parse_json(R"({"command_stations":[]})")), HardwareConfig{{}});
    JsonValue args = *parse_json(R"({"config":{"command_stations":[{"id":"e","kind":"ECoS","host":"h","port":9}]}})");
    EXPECT_EQ(*parse_hardware_config_arg(CommandArgs("update_hardware_config", args)),
              HardwareConfig{{ecos("e", "h", 9)}});
    JsonValue bad = *parse_json(R"({"config":{"command_stations":[{"id":"e","kind":"ECoS","host":"h","port":-1}]}})");
    EXPECT_EQ(parse_hardware_config_arg(CommandArgs("update_hardware_config", bad)).error(),
              "invalid args `config` for command `update_hardware_config`: invalid value: integer `-1`, expected u16");
    JsonValue none = *parse_json("{}");
    EXPECT_EQ(parse_hardware_config_arg(CommandArgs("update_hardware_config", none)).error(),
              "invalid args `config` for command `update_hardware_config`: command update_hardware_config missing "
              "required key config");
}

// An empty expected means the list is valid; otherwise it is the one message reported, even if
// more is wrong.
struct Validation {
    const char* name;
    std::vector<CommandStationConfig> stations;
    std::optional<I18nMessage> expected;
};

void PrintTo(const Validation& c, std::ostream* os) { *os << c.name; }

class ValidateHardwareConfig : public ::testing::TestWithParam<Validation> {};

// Stations are checked one after the other and the first problem ends the check. An empty host in
// the first station is therefore reported before the second station's repeated id.
TEST_P(ValidateHardwareConfig, FirstProblemInListOrder) {
    EXPECT_EQ(validate_hardware_config(GetParam().stations), GetParam().expected);
}

// Parameters are text, so numbers are expected in decimal form, such as "0" for the port.
I18nMessage msg(const char* key, std::map<std::string, std::string> params = {}) {
    return I18nMessage(key, std::move(params));
}

// A host may hold no blank, not even inside, and the no-break and ideographic spaces count as
// blanks too. A serial port is refused when empty or with a blank at either end, but "COM 3"
// passes. Addresses run from 1 to 31, with 0 and 32 as the first values outside. Within a station
// the host comes before the port and the serial port before the address: "" with 99 reports the
// serial port. Ids are compared with their case, so "a" and "A" can stand together.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateHardwareConfig,
    ::testing::Values(
        Validation{"Default", default_command_stations(), std::nullopt},
        Validation{"Empty", {}, msg("hardware.error.no_station")},
        Validation{"DuplicateIdAtSecond", {z21("a", "h", 1), ecos("a", "h", 2)},
                   msg("hardware.error.duplicate_id", {{"id", "a"}})},
        Validation{"FirstStationCheckedBeforeDuplicate", {z21("a", "", 1), ecos("a", "h", 2)},
                   msg("hardware.error.invalid_host", {{"host", ""}})},
        Validation{"IdsDifferingInCase", {z21("a", "h", 1), z21("A", "h", 1)}, std::nullopt},
        Validation{"HostLeadingBlank", {z21("a", " 10.0.0.1", 1)},
                   msg("hardware.error.invalid_host", {{"host", " 10.0.0.1"}})},
        Validation{"HostInnerBlank", {ecos("a", "my host", 1)}, msg("hardware.error.invalid_host", {{"host", "my host"}})},
        Validation{"HostNoBreakSpace", {z21("a", "host\u00a0", 1)},
                   msg("hardware.error.invalid_host", {{"host", "host\u00a0"}})},
        Validation{"HostIdeographicSpace", {z21("a", "h\u3000x", 1)},
                   msg("hardware.error.invalid_host", {{"host", "h\u3000x"}})},
        Validation{"PortZero", {ecos("a", "h", 0)}, msg("hardware.error.invalid_port", {{"port", "0"}})},
        Validation{"HostCheckedBeforePort", {z21("a", "", 0)}, msg("hardware.error.invalid_host", {{"host", ""}})},
        Validation{"LenzWithoutAddress", {lenz("l", "/dev/ttyUSB0")}, std::nullopt},
        Validation{"LenzInnerBlankAccepted", {lenz("l", "COM 3", 31)}, std::nullopt},
        Validation{"LenzAddressOne", {lenz("l", "p", 1)}, std::nullopt},
        Validation{"LenzEmptyPort", {lenz("l", "")}, msg("hardware.error.invalid_serial_port", {{"port", ""}})},
        Validation{"LenzBlankPort", {lenz("l", " \t")}, msg("hardware.error.invalid_serial_port", {{"port", " \t"}})},
        Validation{"LenzTrailingBlank", {lenz("l", "COM3 ")},
                   msg("hardware.error.invalid_serial_port", {{"port", "COM3 "}})},
        Validation{"LenzLeadingNoBreakSpace", {lenz("l", "\u00a0COM3")},
                   msg("hardware.error.invalid_serial_port", {{"port", "\u00a0COM3"}})},
        Validation{"LenzAddressZero", {lenz("l", "p", 0)},
                   msg("hardware.error.invalid_xpressnet_address", {{"address", "0"}})},
        Validation{"LenzAddress32", {lenz("l", "p", 32)},
                   msg("hardware.error.invalid_xpressnet_address", {{"address", "32"}})},
        Validation{"LenzPortCheckedBeforeAddress", {lenz("l", "", 99)},
                   msg("hardware.error.invalid_serial_port", {{"port", ""}})},
        Validation{"InvalidSecondStation", {z21("a", "h", 1), lenz("b", "p", 200)},
                   msg("hardware.error.invalid_xpressnet_address", {{"address", "200"}})}),
    [](const ::testing::TestParamInfo<Validation>& i) { return i.param.name; });

}  // namespace
}  // namespace ferrovanta::hardware_config_test
