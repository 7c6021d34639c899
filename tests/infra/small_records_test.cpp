// Points, vendors, track ends, connections, positions and blocks: the forms each
// reader takes, the canonical form written back, and the exact refusals.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "infra/block.h"
#include "infra/connectivity.h"
#include "infra/network_position.h"
#include "infra/point.h"
#include "infra/vendor.h"
#include "json_cases.h"

namespace ferrovanta::small_records_test {
namespace {

using testing::expect_cases;

// The first string in a case is the input, the second is the outcome of reading it as text, and
// the third, where given, is the outcome of reading it from an already parsed JsonValue. A case
// with two strings expects the same outcome on both routes. Text errors end in a line and column;
// value errors here carry none.
TEST(PointJson, FormsAndRefusals) {
    // The routes differ on two points. A repeated key stops the text reader at the second key's
    // closing quote, column 12, while the parsed value has already kept the later x, 2.0. For [1,
    // 2, 3] the text reader has its two elements and objects to whatever follows at column 8, the
    // digit 3, while the value reader sees the whole array and reports length 3.
    expect_cases<Point>({
        {R"({"x": 12.5, "y": -3})", R"({"x":12.5,"y":-3.0})"},
        {R"([12.5, -3])", R"({"x":12.5,"y":-3.0})"},
        {R"({"y": -3, "x": 12.5})", R"({"x":12.5,"y":-3.0})"},
        {R"({"x": 1, "y": 2, "z": 3})", R"({"x":1.0,"y":2.0})"},
        {R"({"x": 1})", "missing field `y` at line 1 column 8", "missing field `y`"},
        {R"({})", "missing field `x` at line 1 column 2", "missing field `x`"},
        {R"({"x": 1, "x": 2, "y": 0})", "duplicate field `x` at line 1 column 12", R"({"x":2.0,"y":0.0})"},
        {R"({"x": null, "y": 0})", "invalid type: null, expected f64 at line 1 column 10",
         "invalid type: null, expected f64"},
        {R"([1])", "invalid length 1, expected struct Point with 2 elements at line 1 column 3",
         "invalid length 1, expected struct Point with 2 elements"},
        {R"([])", "invalid length 0, expected struct Point with 2 elements at line 1 column 2",
         "invalid length 0, expected struct Point with 2 elements"},
        {R"([1, 2, 3])", "trailing characters at line 1 column 8", "invalid length 3, expected fewer elements in array"},
        {R"(null)", "invalid type: null, expected struct Point at line 1 column 4",
         "invalid type: null, expected struct Point"},
    });
}

// Whole numbers keep a ".0", so 80.0 does not turn into an integer on the page. JSON has no
// infinity, so it is written as null, and the reader refuses null for a coordinate: such a point
// can be written but not read back.
TEST(PointJson, WritesShortestFormsAndNullForNonFinite) {
    EXPECT_EQ(to_json(Point{80.0, -0.5}), R"({"x":80.0,"y":-0.5})");
    EXPECT_EQ(to_json(Point{std::numeric_limits<double>::infinity(), 0.0}), R"({"x":null,"y":0.0})");
    EXPECT_EQ(to_json(Point{1, 2}, JsonStyle::Pretty), "{\n  \"x\": 1.0,\n  \"y\": 2.0\n}");
    EXPECT_EQ(to_json_text(point_to_value(3, 4)), R"({"x":3.0,"y":4.0})");
    JsonValue object = JsonValue::object();
    // The point goes in as a named member of an object the caller already holds; the integer 2
    // becomes a double and is written as 2.0.
    insert_point_field(object, "position", 1.5, 2);
    EXPECT_EQ(to_json_text(object), R"({"position":{"x":1.5,"y":2.0}})");
    // The array form is read by place, x first and then y, and works for a value built in code as
    // well as for parsed text.
    EXPECT_EQ(point_from_value(JsonValue(JsonValue::Array{JsonValue(1.0), JsonValue(2.0)})).value(), (Point{1, 2}));
}

// "Marklin" is accepted on input but always comes back as "Maerklin", so reading and writing a
// document settles it on one spelling. The refusal text still lists both, because it names what
// may be read and not what is written.
TEST(VendorJson, NamesOneKeyObjectsAndTheOldSpelling) {
    expect_cases<Vendor>({
        {R"("Marklin")", R"("Maerklin")"},
        {R"({"Maerklin": null})", R"("Maerklin")"},
        {R"("Rokuhan")", R"("Rokuhan")"},
        {R"("Lima")",
         "unknown variant `Lima`, expected one of `Fleischmann`, `Maerklin`, `Marklin`, `Jouef`, `Peco`, "
         "`Rokuhan`, `Generic` at line 1 column 6",
         "unknown variant `Lima`, expected one of `Fleischmann`, `Maerklin`, `Marklin`, `Jouef`, `Peco`, "
         "`Rokuhan`, `Generic`"},
    });
    // Malformed one-key objects are refused on both routes.
    for (const char* bad : {R"({"Peco": 1})", R"({})", R"({"Peco": null, "Jouef": null})", "3"}) {
        // The trace puts the failing input in the report, since the expectations below are shared
        // by all four. An object must have exactly one key with null as its value: 1 in place of
        // null, no key at all and two keys each break that.
        SCOPED_TRACE(bad);
        EXPECT_FALSE(from_json_text<Vendor>(bad));
        EXPECT_FALSE(from_json_value<Vendor>(parse_json(bad).value()));
    }
    // A number is the wrong kind of JSON altogether, hence "invalid type". An empty object is an
    // acceptable kind with the wrong number of keys, hence "invalid value" in the next check.
    EXPECT_EQ(from_json_value<Vendor>(parse_json("3").value()).error(),
              "invalid type: integer `3`, expected string or map");
    EXPECT_EQ(from_json_value<Vendor>(parse_json("{}").value()).error(),
              "invalid value: map, expected map with a single key");
}

// Output order is fixed as track, then port, whatever order the input had, and an unknown member
// such as side is dropped. Zero is an ordinary number for both members and is not taken as absent.
TEST(PortReferenceJson, FormsAndRefusals) {
    // The two numbers have different widths: track is a u32, so 4294967296, one past its maximum,
    // is refused, while port is a u64. Neither takes a float, even a whole one like 7.0. The
    // column of a bad number is that of its last character: -7 fills columns 22 and 23, and 23 is
    // reported.
    expect_cases<PortReference>({
        {R"({"port": 7, "track": 3})", R"({"track":3,"port":7})"},
        {R"([3, 7])", R"({"track":3,"port":7})"},
        {R"({"track": 3, "port": 7, "side": "x"})", R"({"track":3,"port":7})"},
        {R"({"track": 0, "port": 0})", R"({"track":0,"port":0})"},
        {R"({})", "missing field `track` at line 1 column 2", "missing field `track`"},
        {R"({"track": 3})", "missing field `port` at line 1 column 12", "missing field `port`"},
        {R"([3])", "invalid length 1, expected struct PortReference with 2 elements at line 1 column 3",
         "invalid length 1, expected struct PortReference with 2 elements"},
        {R"([])", "invalid length 0, expected struct PortReference with 2 elements at line 1 column 2",
         "invalid length 0, expected struct PortReference with 2 elements"},
        {R"([3, 7, 9])", "trailing characters at line 1 column 8", "invalid length 3, expected fewer elements in array"},
        {R"({"track": 3, "port": -7})", "invalid value: integer `-7`, expected u64 at line 1 column 23",
         "invalid value: integer `-7`, expected u64"},
        {R"({"track": 3, "port": 7.0})", "invalid type: floating point `7.0`, expected u64 at line 1 column 24",
         "invalid type: floating point `7.0`, expected u64"},
        {R"({"track": 4294967296, "port": 7})", "invalid value: integer `4294967296`, expected u32 at line 1 column 20",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"track": 3, "port": 7, "track": 3})", "duplicate field `track` at line 1 column 31", R"({"track":3,"port":7})"},
    });
}

// Each end of a connection is read on its own, so one record may give a as an array and b as an
// object; both are written as objects.
TEST(ConnectivityJson, FormsAndRefusals) {
    // Missing members are looked for in declared order, so an empty object is refused for id
    // alone. In [5, [3, 7]] the fault belongs to the outer array, so the column is 11, its closing
    // bracket, and not 10, where the inner one ends.
    expect_cases<Connectivity>({
        {R"({"id": 5, "a": [3, 7], "b": {"track": 4, "port": 8}, "note": 1})",
         R"({"id":5,"a":{"track":3,"port":7},"b":{"track":4,"port":8}})"},
        {R"([5, [3, 7], [4, 8]])", R"({"id":5,"a":{"track":3,"port":7},"b":{"track":4,"port":8}})"},
        {R"({"id": 5, "a": [3, 7]})", "missing field `b` at line 1 column 22", "missing field `b`"},
        {R"({})", "missing field `id` at line 1 column 2", "missing field `id`"},
        {R"([5, [3, 7]])", "invalid length 2, expected struct Connectivity with 3 elements at line 1 column 11",
         "invalid length 2, expected struct Connectivity with 3 elements"},
        {R"("x")", R"(invalid type: string "x", expected struct Connectivity at line 1 column 3)",
         R"(invalid type: string "x", expected struct Connectivity)"},
    });
}

// The abscissa is a double and takes the integer 120, written back as 120.0. The path id is a u64
// and does not bend the other way: 11.0 is refused although its value is whole.
TEST(NetworkPositionJson, FormsAndRefusals) {
    expect_cases<NetworkPosition>({
        {R"({"abscissa": 120, "path_id": 11, "track_id": 3})", R"({"track_id":3,"path_id":11,"abscissa":120.0})"},
        {R"([3, 11, 120])", R"({"track_id":3,"path_id":11,"abscissa":120.0})"},
        {R"({"track_id": 3, "path_id": 11, "abscissa": 5, "side": 1})", R"({"track_id":3,"path_id":11,"abscissa":5.0})"},
        {R"({"track_id": 3, "path_id": 11})", "missing field `abscissa` at line 1 column 30",
         "missing field `abscissa`"},
        {R"({"track_id": 3, "path_id": -1, "abscissa": 0})", "invalid value: integer `-1`, expected u64 at line 1 column 29",
         "invalid value: integer `-1`, expected u64"},
        {R"({"track_id": 3, "path_id": 11.0, "abscissa": 0})",
         "invalid type: floating point `11.0`, expected u64 at line 1 column 31",
         "invalid type: floating point `11.0`, expected u64"},
        {R"([3, 11])", "invalid length 2, expected struct NetworkPosition with 3 elements at line 1 column 7",
         "invalid length 2, expected struct NetworkPosition with 3 elements"},
        {R"({"track_id": 3, "path_id": 11, "abscissa": null})", "invalid type: null, expected f64 at line 1 column 47",
         "invalid type: null, expected f64"},
    });
    // The writer appends to a string owned by the caller, who must also open and close the
    // enclosing object. The helper adds one named member and nothing around it, so without the
    // begin and end calls the output would not be valid JSON.
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    write_network_position_json(w, "position", {TrackID{3}, PathID{11}, 152.5});
    w.end_object();
    EXPECT_EQ(out, R"({"position":{"track_id":3,"path_id":11,"abscissa":152.5}})");
}

// A missing name becomes an empty string and a missing reserved_by becomes null, and both are
// still written out. The other four members are required, and of several missing ones the first in
// declared order is reported: without from, to, the message names from.
TEST(BlockJson, FormsDefaultsAndRefusals) {
    // Shared by the first two cases, to show that leaving out name and reserved_by in an object
    // gives the same block as spelling out "" and null in an array.
    const char* written = R"({"id":2,"name":"","from":{"track":1,"port":2},"to":{"track":3,"port":4},"reserved_by":null,"occupied":false})";
    // In an array a member is known by its place alone. With false in fifth place the reader takes
    // it for reserved_by and asks for a u32; it does not skip ahead to occupied. Likewise [2]
    // reports length 2 and not 1, because index 1 is the name and index 2, from, is the first that
    // must be there.
    expect_cases<Block>({
        {R"({"id": 2, "from": [1, 2], "to": [3, 4], "occupied": false})", written},
        {R"([2, "", [1, 2], [3, 4], null, false])", written},
        {R"({"id": 2, "name": "Yard", "from": [1, 2], "to": [3, 4], "reserved_by": 12, "occupied": true})",
         R"({"id":2,"name":"Yard","from":{"track":1,"port":2},"to":{"track":3,"port":4},"reserved_by":12,"occupied":true})"},
        {R"({"id": 2, "from": [1, 2], "to": [3, 4]})", "missing field `occupied` at line 1 column 39",
         "missing field `occupied`"},
        {R"({"id": 2, "occupied": true})", "missing field `from` at line 1 column 27", "missing field `from`"},
        // The index named is that of the first missing required member: the name may be left out.
        {R"([2])", "invalid length 2, expected struct Block with 6 elements at line 1 column 3",
         "invalid length 2, expected struct Block with 6 elements"},
        {R"([2, "n", [1, 2]])", "invalid length 3, expected struct Block with 6 elements at line 1 column 16",
         "invalid length 3, expected struct Block with 6 elements"},
        {R"([2, "n", [1, 2], [3, 4], false])", "invalid type: boolean `false`, expected u32 at line 1 column 30",
         "invalid type: boolean `false`, expected u32"},
    });
}

}  // namespace
}  // namespace ferrovanta::small_records_test
