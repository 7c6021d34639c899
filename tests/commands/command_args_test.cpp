// Command arguments: the argument error frame and the integer readers.
#include <string>

#include <gtest/gtest.h>

#include "commands/command_args.h"
#include "i18n/i18n_message.h"

namespace ferrovanta::command_args_test {
namespace {

// A text that does not parse marks the test as failed but still returns a default value. ASSERT
// cannot be used here, since it needs a function returning void.
JsonValue args_of(const std::string& json) {
    auto v = parse_json(json);
    EXPECT_TRUE(v) << json;
    return v ? *v : JsonValue();
}

TEST(CommandArgs, U16AcceptsItsRangeAndRefusesTheRest) {
    struct Case {
        const char* value;
        const char* error;  // "" when accepted
    };
    // A whole number outside the range is an "invalid value", and any other kind of JSON value an
    // "invalid type". The written form decides: 2.0 is refused as floating point even though it
    // equals 2, and "12" in quotes is a string.
    const Case cases[] = {
        {"0", ""},
        {"65535", ""},
        {"65536", "invalid value: integer `65536`, expected u16"},
        {"-1", "invalid value: integer `-1`, expected u16"},
        {"2.5", "invalid type: floating point `2.5`, expected u16"},
        {"2.0", "invalid type: floating point `2.0`, expected u16"},
        {"\"12\"", "invalid type: string \"12\", expected u16"},
        {"true", "invalid type: boolean `true`, expected u16"},
        {"null", "invalid type: null, expected u16"},
        {"[1]", "invalid type: sequence, expected u16"},
        {"{}", "invalid type: map, expected u16"},
    };
    for (const auto& c : cases) {
        // The value is spliced in as raw JSON, which is why the string case carries its own
        // quotes.
        const JsonValue payload = args_of(std::string(R"({"address":)") + c.value + "}");
        auto r = command_arg_u16(CommandArgs("create_locomotive", payload), "address");
        if (*c.error == 0) {
            EXPECT_TRUE(r) << c.value;
        } else {
            // This has to stop the test on success, because the next line reads the error.
            ASSERT_FALSE(r) << c.value;
            EXPECT_EQ(r.error(), std::string("invalid args `address` for command `create_locomotive`: ") + c.error);
        }
    }
    EXPECT_EQ(*command_arg_u16(CommandArgs("x", args_of(R"({"address":65535})")), "address"), 65535);
}

// Unlike the u16 reader, this one returns the bare reason without the "invalid args" frame,
// leaving the caller to add it. An integer one past the largest u64 is read as a floating point
// number, so it fails as a wrong type and not as out of range.
TEST(CommandArgs, U64GivesTheReasonAlone) {
    struct Case {
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {"0", ""},
        {"18446744073709551615", ""},
        {"-1", "invalid value: integer `-1`, expected u64"},
        {"1.5", "invalid type: floating point `1.5`, expected u64"},
        {"null", "invalid type: null, expected u64"},
        {"18446744073709551616", "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
    };
    for (const auto& c : cases) {
        const JsonValue payload = args_of(std::string(R"({"id":)") + c.value + "}");
        auto r = command_arg_u64(CommandArgs("get_port", payload), "id");
        if (*c.error == 0) EXPECT_TRUE(r) << c.value;
        else EXPECT_EQ(r.error(), c.error) << c.value;
    }
    EXPECT_EQ(*command_arg_u64(CommandArgs("get_port", args_of(R"({"id":18446744073709551615})")), "id"),
              18446744073709551615ull);
}

TEST(CommandArgs, MissingKeysBytesPayloadsAndOptionalArguments) {
    const JsonValue empty = args_of("{}");
    auto port = command_arg_u64(CommandArgs("get_port", empty), "id");
    ASSERT_FALSE(port);
    EXPECT_EQ(port.error(), "command get_port missing required key id");
    // The frame takes the argument's name first and then the command's. Wrapped around the bare
    // reason, it gives the same form that get produces by itself in the next case.
    EXPECT_EQ(invalid_args_error("id", "get_port", port.error()),
              "invalid args `id` for command `get_port`: command get_port missing required key id");

    auto loco = CommandArgs("get_locomotive", empty).get<std::uint32_t>("id");
    EXPECT_EQ(loco.error(), "invalid args `id` for command `get_locomotive`: command get_locomotive missing required key id");

    // A call sent as bytes has no keys to look up, so its error tells of the payload and does not
    // call the key missing.
    auto bytes = CommandArgs::bytes_payload("set_locale").get<std::string>("lang");
    EXPECT_EQ(bytes.error(),
              "invalid args `lang` for command `set_locale`: command set_locale expected a value for key lang but "
              "the IPC call used a bytes payload");

    const JsonValue payload = args_of(R"({"trainId": null, "speed": 2, "name": 5, "name": "last"})");
    CommandArgs args("create_travel_request", payload);
    // Optional arguments have two levels: the outer one tells whether reading succeeded, the inner
    // one whether there was a value. A null and an absent key both read as success without a
    // value.
    auto train = args.get_optional<std::uint32_t>("trainId");
    ASSERT_TRUE(train);
    EXPECT_FALSE(*train);
    auto absent = args.get_optional<std::uint32_t>("locomotiveId");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    EXPECT_EQ(**args.get_optional<double>("speed"), 2.0);
    // The page's text is parsed first: the last duplicate wins.
    EXPECT_EQ(*args.get<std::string>("name"), "last");
    // One bad element refuses the whole list, and the reason quotes that element, -2, while the
    // frame names the argument.
    auto wrong = CommandArgs("x", args_of(R"({"ids":[1,-2]})")).get<std::vector<std::uint32_t>>("ids");
    EXPECT_EQ(wrong.error(), "invalid args `ids` for command `x`: invalid value: integer `-2`, expected u32");
}

TEST(I18nMessageJson, AlwaysCarriesParamsAndSendsKeysUnchanged) {
    EXPECT_EQ(to_json_text(i18n_message_to_value(I18nMessage("travel.status.queued"))),
              R"({"key":"travel.status.queued","params":{}})");
    I18nMessage m("travel.error.path_blocked");
    // The parameters are added train first but come out as reason, then train, in key order. The
    // "$t(...)" value passes through as plain text and is not resolved here.
    m.with("train", "ICE 3").with("reason", "$t(travel.error.another_train)");
    EXPECT_EQ(to_json_text(write_i18n_message(m)),
              R"j({"key":"travel.error.path_blocked","params":{"reason":"$t(travel.error.another_train)","train":"ICE 3"}})j");
    EXPECT_EQ(to_json(m), to_json_text(write_i18n_message(m)));
    // An error made from a string is sent as a bare JSON string, without the key and params
    // object.
    EXPECT_EQ(to_json_text(invoke_error_from_string("Sensor not found")), R"("Sensor not found")");
}

}  // namespace
}  // namespace ferrovanta::command_args_test
