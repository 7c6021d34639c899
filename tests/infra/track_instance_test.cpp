// Placed track pieces with their flexible curve and per-port data.

#include <gtest/gtest.h>

#include "infra/track_instance.h"
#include "json_cases.h"

namespace ferrovanta::track_instance_test {
namespace {

using testing::expect_cases;
using testing::via_text;
using testing::via_value;

// The canonical compact form, used below both as expected output and as input. A null
// flexible_data is written, but port_altitudes and real_length appear only when they hold
// something. The offsets are in numeric order, 9 before 10, although the inputs give 10 first.
constexpr const char* kPlain =
    R"({"id":4,"vendor":"Maerklin","reference":"24130","definition":77,"position":{"x":80.0,"y":-0.5},)"
    R"("rotation":30.0,"active_path_id":11,"flexible_data":null,"port_offsets":{"9":1.5,"10":2.0}})";

// Inputs of very different shape must settle on one output: old or one-key vendor, position as
// array or object, and empty members given or left out.
TEST(TrackInstanceJson, FormsAndOmissions) {
    // The array case stops after nine of the eleven elements, since port_altitudes and real_length
    // may be left off the end. A missing definition is written as 18446744073709551615, the
    // largest u64, so the number must not pass through a double, which cannot hold it exactly. A
    // curve node in array form is position, left handle, right handle.
    expect_cases<TrackInstance>({
        {R"({"id": 4, "vendor": "Marklin", "reference": "24130", "definition": 77, "position": [80, -0.5],
             "rotation": 30, "active_path_id": 11, "port_offsets": {"10": 2, "9": 1.5}})",
         kPlain},
        {R"({"id": 4, "vendor": {"Maerklin": null}, "reference": "24130", "definition": 77, "position": {"x": 80, "y": -0.5},
             "rotation": 30, "active_path_id": 11, "flexible_data": null, "port_offsets": {"10": 2, "9": 1.5},
             "real_length": null, "port_altitudes": {}})",
         kPlain},
        {R"([4, "Maerklin", "24130", 77, [80, -0.5], 30, 11, null, {"10": 2, "9": 1.5}])", kPlain},
        // Without "definition" the piece waits for the catalogue with every bit set.
        {R"({"id": 4, "vendor": "Peco", "reference": "SL-E", "position": [0, 0], "rotation": 0, "active_path_id": 1,
             "port_offsets": {}, "port_altitudes": {"3": 12.5}, "real_length": 166})",
         R"({"id":4,"vendor":"Peco","reference":"SL-E","definition":18446744073709551615,"position":{"x":0.0,"y":0.0},)"
         R"("rotation":0.0,"active_path_id":1,"flexible_data":null,"port_offsets":{},"port_altitudes":{"3":12.5},"real_length":166.0})"},
        // A node given by its position alone is written with both handles null.
        {R"({"id": 1, "vendor": "Generic", "reference": "flex", "position": [0, 0], "rotation": 0, "active_path_id": 1,
             "flexible_data": {"path": [{"position": [0, 0]}, [[100, 0], [60, 0], null]], "length": 100}, "port_offsets": {}})",
         R"({"id":1,"vendor":"Generic","reference":"flex","definition":18446744073709551615,"position":{"x":0.0,"y":0.0},)"
         R"("rotation":0.0,"active_path_id":1,"flexible_data":{"path":[{"position":{"x":0.0,"y":0.0},"left_handle":null,)"
         R"("right_handle":null},{"position":{"x":100.0,"y":0.0},"left_handle":{"x":60.0,"y":0.0},"right_handle":null}],)"
         R"("length":100.0},"port_offsets":{}})"},
    });
}

// The shared head has no braces, so a case can append members before closing. It is 102 characters
// long, and the columns in the cases built on it count from there: with both braces the text ends
// at column 104. Changing the head shifts every one of them.
TEST(TrackInstanceJson, Refusals) {
    const std::string head = R"("id": 4, "vendor": "Peco", "reference": "SL-E", "position": [0, 0], "rotation": 0, "active_path_id": 1)";
    // Array lengths name the first index that cannot be skipped. Three elements report 4, since
    // definition at index 3 has a default and position at index 4 has none. Seven report 7:
    // flexible_data may be absent from an object, but its place in an array must be filled, if
    // only with null. A curve node follows the same rule, so two elements report length 2.
    expect_cases<TrackInstance>({
        {"{" + head + "}", "missing field `port_offsets` at line 1 column 104", "missing field `port_offsets`"},
        {R"([4, "Peco", "SL-E"])", "invalid length 4, expected struct TrackInstance with 11 elements at line 1 column 19",
         "invalid length 4, expected struct TrackInstance with 11 elements"},
        {R"([4, "Peco", "SL-E", 7, [0, 0], 0, 1])", "invalid length 7, expected struct TrackInstance with 11 elements at line 1 column 36",
         "invalid length 7, expected struct TrackInstance with 11 elements"},
        {R"([4, "Peco", "SL-E", 7, [0, 0], 0, 1, null, {}, {}, null, 0])", "trailing characters at line 1 column 58",
         "invalid length 12, expected fewer elements in array"},
        {"{" + head + R"(, "port_offsets": {"a1": 1}})", "invalid value: expected key to be a number in quotes at line 1 column 123",
         "invalid value: expected key to be a number in quotes"},
        {"{" + head + R"(, "port_offsets": {"1": null}})", "invalid type: null, expected f64 at line 1 column 131",
         "invalid type: null, expected f64"},
        {"{" + head + R"(, "port_offsets": {}, "flexible_data": [[]]})",
         "invalid length 1, expected struct FlexibleData with 2 elements at line 1 column 146",
         "invalid length 1, expected struct FlexibleData with 2 elements"},
        {"{" + head + R"(, "port_offsets": {}, "flexible_data": {"path": [[[0, 0], null]], "length": 1}})",
         "invalid length 2, expected struct FlexNode with 3 elements at line 1 column 166",
         "invalid length 2, expected struct FlexNode with 3 elements"},
        {"{" + head + R"(, "port_offsets": {}, "flexible_data": {"path": [7], "length": 1}})",
         "invalid type: integer `7`, expected struct FlexNode at line 1 column 153",
         "invalid type: integer `7`, expected struct FlexNode"},
        {"{" + head + R"(, "port_offsets": {}, "flexible_data": 5})", "invalid type: integer `5`, expected struct FlexibleData at line 1 column 143",
         "invalid type: integer `5`, expected struct FlexibleData"},
        {"{" + head + R"(, "port_offsets": {}, "id": 5})", "duplicate field `id` at line 1 column 129",
         R"({"id":5,"vendor":"Peco","reference":"SL-E","definition":18446744073709551615,"position":{"x":0.0,"y":0.0},)"
         R"("rotation":0.0,"active_path_id":1,"flexible_data":null,"port_offsets":{}})"},
    });
    // A port key must be the plain decimal form of a u64. These break that by a fraction, no
    // digits, a sign, a leading zero, a leading space, and a value one past the u64 maximum.
    // Accepting "01" would let two different keys name the same port.
    for (const char* key : {"1.5", "", "-1", "01", " 1", "18446744073709551616"}) {
        const std::string text = "{" + head + R"(, "port_offsets": {")" + key + R"(": 1}})";
        SCOPED_TRACE(text);
        EXPECT_FALSE(from_json_text<TrackInstance>(text));
        EXPECT_FALSE(from_json_value<TrackInstance>(parse_json(text).value()));
    }
}

// The two members that the plain sample omits are filled in first, so that the pretty form has all
// eleven to carry.
TEST(TrackInstanceJson, PrettyFormMatchesCompactMembers) {
    TrackInstance t = from_json_text<TrackInstance>(kPlain).value();
    t.port_altitudes = {{PortID{10}, 1.0}};
    t.real_length = 99.5;
    const std::string pretty = to_json(t, JsonStyle::Pretty);
    // Both sides are compared in compact form, so spacing has no part in it and a lost or altered
    // member shows up as a text difference.
    EXPECT_EQ(to_json(from_json_value<TrackInstance>(parse_json(pretty).value()).value()), to_json(t));
    // Reading the text back says nothing about its layout, so the indentation is checked here: two
    // spaces a level, with nested maps broken over lines and still in numeric order.
    EXPECT_NE(pretty.find("\n  \"port_offsets\": {\n    \"9\": 1.5,\n    \"10\": 2.0\n  },"), std::string::npos) << pretty;
}

}  // namespace
}  // namespace ferrovanta::track_instance_test
