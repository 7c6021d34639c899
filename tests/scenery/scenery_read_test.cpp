/*
 * Tests reading a whole scenery, made of objects, terrain and structure choices, from JSON text
 * and from a parsed value. Accepted texts go through one helper that reads by both routes,
 * requires equal results and hands back one of them for closer checks. Refusals are kept in tables
 * of text and message, with a separate test for faults that the two routes word differently. The
 * terrain cases at the end cover the rules that tie the grid size to the number of stored heights
 * and free flags.
 */
#include <gtest/gtest.h>

#include "scenery/scenery_json.h"
#include "support/json_routes.h"
#include "terrain/terrain_json.h"

namespace ferrovanta::scenery_read_test {
namespace {

using testing::is_positioned;
using testing::read_text_route;
using testing::read_value_route;

// Spells out every field in the writer's order. It is a plain character pointer, so one side of
// each + next to it must already be a std::string.
constexpr const char* kTree = R"({"type":"Tree","variant":"Conifer","height":120.0,"color":"#0a0","seed":0})";

// Leaves out name, altitude and on_terrain so that their defaults get used. The id is a parameter
// so that a test can make it disagree with the key the object is filed under.
std::string object_json(std::uint32_t id) {
    return R"({"id":)" + std::to_string(id) + R"(,"position":{"x":1.0,"y":2.0},"rotation":0.0,"kind":)" + kTree + "}";
}

// Reads the text by both routes and returns the scenery from the value route. If either read
// fails, the failure is recorded and an empty scenery is returned, so the caller's own checks
// still run and may add follow-on failures.
Scenery read_both(const std::string& text) {
    auto value = read_value_route<Scenery>(text);
    auto from_text = read_text_route<Scenery>(text);
    // The message after << is built only when the check fails, so error() is not called on a
    // result that holds a scenery.
    EXPECT_TRUE(value) << text << ": " << value.error();
    EXPECT_TRUE(from_text) << text << ": " << from_text.error();
    if (!value || !from_text) return {};
    EXPECT_EQ(value->objects, from_text->objects);
    EXPECT_EQ(value->terrain, from_text->terrain);
    EXPECT_EQ(value->structures, from_text->structures);
    return std::move(value).value();
}

// Every part of a scenery is optional, in the object form as well as in the array form, where []
// simply ends before the first part. A null terrain means none, and the unknown "comment" is
// skipped with all that it contains.
TEST(SceneryRead, EmptyFormsGiveTheDefaultScenery) {
    for (const char* json : {"{}", "[]", R"({"terrain":null,"comment":{"x":[1,2]}})"}) {
        const Scenery s = read_both(json);
        EXPECT_TRUE(s.empty()) << json;
        EXPECT_EQ(s.objects.next_id(), 0u) << json;
    }
}

// Object 5 is built with id 7 and object 0 carries id 3, so in both forms the key disagrees with
// the stored id. The array form lists id, name, position, rotation, altitude, on_terrain and kind
// in that order; the [4,5] in it is the position.
TEST(SceneryRead, ObjectsAreFiledUnderTheirKeysWithDefaults) {
    const Scenery s = read_both(R"({"objects":{"next_id":9,"entities":{"5":)" + object_json(7) +
                                R"(,"0":[3,null,[4,5],90,0.5,true,)" + kTree + "]}}}");
    EXPECT_EQ(s.objects.next_id(), 9u);
    ASSERT_EQ(s.objects.size(), 2u);
    const SceneryObject* five = s.objects.get(5);
    ASSERT_NE(five, nullptr);
    EXPECT_FALSE(five->name);
    EXPECT_EQ(five->id, 5u);  // the key is the identity; a differing "id" member is not kept
    EXPECT_EQ(five->position, (Point{1, 2}));
    EXPECT_EQ(five->altitude, 0.0);
    EXPECT_FALSE(five->on_terrain);
    EXPECT_EQ(five->kind, (SceneryKind{SceneryKind::Tree{TreeVariant::Conifer, 120, "#0a0", 0}}));
    const SceneryObject* zero = s.objects.get(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->position, (Point{4, 5}));
    EXPECT_EQ(zero->rotation, 90.0);
    EXPECT_EQ(zero->altitude, 0.5);
    EXPECT_TRUE(zero->on_terrain);
}

// A name of two spaces is neither trimmed nor turned into "no name"; only null or absence gives
// none. Any tidying of names has to happen elsewhere.
TEST(SceneryRead, NamesAreKeptAsWritten) {
    const Scenery s = read_both(R"({"objects":{"next_id":2,"entities":{"0":{"id":0,"name":"  ",)"
                                R"("position":[0,0],"kind":)" + std::string(kTree) +
                                R"(},"1":{"id":1,"name":null,"position":[0,0],"kind":)" + kTree + "}}}}");
    EXPECT_EQ(s.objects.get(0)->name, std::optional<std::string>("  "));
    EXPECT_EQ(s.objects.get(1)->name, std::nullopt);
}

// Track keys are decimal text that becomes a number, up to the largest 32-bit value 4294967295.
// "None" is kept as an entry of its own in both spellings.
TEST(SceneryRead, StructureChoicesInBothForms) {
    const Scenery s = read_both(R"({"structures":{"12":"Tunnel","3":{"None":null},"4294967295":"Piers"}})");
    EXPECT_EQ(s.structures, (std::map<TrackID, StructureKind>{{TrackID{3}, StructureKind::None},
                                                              {TrackID{12}, StructureKind::Tunnel},
                                                              {TrackID{4294967295u}, StructureKind::Piers}}));
}

// Every optional part and member is filled with something other than its default, since a value
// that the writer left out and the reader filled in again would hide a loss.
TEST(SceneryRead, RoundTripsThroughTheWriter) {
    Scenery s;
    SceneryObject house;
    house.id = 2;
    house.name = "Station";
    house.position = {120.5, -3};
    house.rotation = 359.99;
    house.altitude = -0.5;
    house.on_terrain = true;
    house.kind.value = SceneryKind::House{80, 60, 3, 28, RoofShape::Hip, 30, "#fff", "#800"};
    s.objects.insert_entity(2, house);
    s.objects.set_next_id(5);
    Terrain t = new_terrain(-20, 0, 10, 3, 2).value();
    // Six heights for a grid of 3 × 2 points; 32767 and -32768 are the ends of the signed 16-bit
    // range, so a slip in sign or byte order shows up.
    t.heights = {1, -2, 3, 32767, -32768, 0};
    // Eight flags although the grid has six points: flags come back in whole bytes, so a list of
    // six would return with two more zeros and fail the comparison.
    t.free = {0, 1, 0, 0, 0, 0, 0, 0};
    s.terrain = t;
    s.structures[TrackID{10}] = StructureKind::None;

    // Both styles have to give the same scenery; line breaks and indentation must not matter to
    // the reader.
    for (JsonStyle style : {JsonStyle::Compact, JsonStyle::Pretty}) {
        std::string text;
        JsonWriter w(text, style);
        write_scenery_json(s, w);
        const Scenery back = read_both(text);
        EXPECT_EQ(back.objects, s.objects);
        // Stops here if the terrain was lost, since the next lines dereference it.
        ASSERT_TRUE(back.terrain);
        EXPECT_EQ(back.terrain->heights, t.heights);
        EXPECT_EQ(back.terrain->free, t.free);  // eight flags per stored byte
        EXPECT_EQ(back.structures, s.structures);
    }
}

// Walks through the parts from outside in: the scenery, its objects with their keys and fields,
// the structures, then the terrain.
TEST(SceneryRead, FaultTexts) {
    // A std::string copy, because a literal can't be joined to a plain character pointer with +.
    const std::string tree = kTree;
    struct Case {
        std::string json;
        std::string error;  // the value route's text
    };
    // A null terrain is fine, but null objects or structures are refused, and an objects part
    // needs both next_id and entities. Entity keys are read as small JSON numbers of their own, so
    // the value route gives a position too, counted within the key: "4294967296" fails at column
    // 10, its last digit. Leading zeros, a plus sign, spaces and fractions are refused, so "05"
    // can't become a second spelling of 5. In the free flags, symbol 42 is the character code of
    // the asterisk at offset 1.
    const std::vector<Case> cases = {
        {"null", "invalid type: null, expected struct Scenery"},
        {R"({"objects":null})", "invalid type: null, expected struct EntityManager"},
        {R"({"objects":{"next_id":3}})", "missing field `entities`"},
        {R"({"objects":{"entities":{}}})", "missing field `next_id`"},
        {R"({"objects":{}})", "missing field `next_id`"},
        {R"({"objects":[3]})", "invalid length 1, expected struct EntityManager with 2 elements"},
        {R"({"objects":{"next_id":-1,"entities":{}}})", "invalid value: integer `-1`, expected u32"},
        {R"({"objects":{"next_id":0,"entities":[]}})", "invalid type: sequence, expected a map"},
        {R"({"objects":{"next_id":0,"entities":{"05":)" + object_json(5) + "}}}", "invalid number at line 1 column 2"},
        {R"({"objects":{"next_id":0,"entities":{"+5":)" + object_json(5) + "}}}",
         "invalid value: expected key to be a number in quotes"},
        {R"({"objects":{"next_id":0,"entities":{" 5":)" + object_json(5) + "}}}",
         "invalid value: expected key to be a number in quotes"},
        {R"({"objects":{"next_id":0,"entities":{"-1":)" + object_json(5) + "}}}",
         "invalid value: integer `-1`, expected u32 at line 1 column 2"},
        {R"({"objects":{"next_id":0,"entities":{"4294967296":)" + object_json(5) + "}}}",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {R"({"objects":{"next_id":0,"entities":{"5.0":)" + object_json(5) + "}}}",
         "invalid type: floating point `5.0`, expected u32 at line 1 column 3"},
        {R"({"objects":{"next_id":0,"entities":{"5":7}}})", "invalid type: integer `7`, expected struct SceneryObject"},
        {R"({"objects":{"next_id":0,"entities":{"5":[5,null,[0,0],0,0,false]}}})",
         "invalid length 6, expected struct SceneryObject with 7 elements"},
        {R"({"objects":{"next_id":0,"entities":{"5":{"id":5,"kind":)" + tree + "}}}}", "missing field `position`"},
        {R"({"objects":{"next_id":0,"entities":{"5":{"id":5,"position":[0,0],"on_terrain":1,"kind":)" + tree +
             "}}}}",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"objects":{"next_id":0,"entities":{"5":{"id":5,"position":[0,0],"name":3,"kind":)" + tree + "}}}}",
         "invalid type: integer `3`, expected a string"},
        {R"({"structures":null})", "invalid type: null, expected a map"},
        {R"({"structures":{"12":"tunnel"}})",
         "unknown variant `tunnel`, expected one of `Embankment`, `Piers`, `Viaduct`, `Cutting`, `Tunnel`, `None`"},
        {R"({"structures":{"12":{"Tunnel":1}}})", "invalid type: integer `1`, expected unit"},
        {R"({"terrain":7})", "invalid type: integer `7`, expected struct Terrain"},
        {R"({"terrain":[[0,0],2,2,2]})", "invalid length 4, expected struct Terrain with 6 elements"},
        {R"({"terrain":{"origin":[0,0],"cell_size":2,"cols":2,"rows":2,"heights":"AQA"}})",
         "terrain.error.invalid_heights"},
        {R"({"terrain":{"origin":[0,0],"cell_size":2,"cols":2,"rows":2,"heights":"AQID"}})",
         "terrain.error.invalid_heights"},
        {R"({"terrain":{"origin":[0,0],"cell_size":2,"cols":2,"rows":2,"heights":null}})",
         "invalid type: null, expected a string"},
        {R"({"terrain":{"origin":[0,0],"cell_size":2,"cols":2,"rows":2,"heights":"AAAAAAAAAAA=","free":"A*=="}})",
         "Invalid symbol 42, offset 1."},
        {R"({"terrain":{"cell_size":2}})", "missing field `origin`"},
        {R"({"terrain":{"origin":[0,0],"cell_size":2,"cols":2,"rows":2.0,"heights":""}})",
         "invalid type: floating point `2.0`, expected u32"},
    };
    for (const auto& c : cases) testing::expect_refused_on_both_routes<Scenery>(c.json, c.error);
}

// These faults are refused by both routes but with different wording, so they can't go in the
// shared table. The text route reports them as syntax errors, the value route by type or length.
TEST(SceneryRead, TheTextRouteWordsSomeFaultsAsSyntax) {
    struct Case {
        const char* json;
        const char* text_error_start;
    };
    const Case cases[] = {
        {R"({"structures":{"12":null}})", "expected value"},
        {R"({"structures":{"12":7}})", "expected value"},
        {R"({"structures":{"12":{}}})", "expected value"},
        {R"({"objects":{"next_id":0,"entities":{}},"objects":{"next_id":0,"entities":{}}})", "duplicate field `objects`"},
        {R"([{"next_id":0,"entities":{}},null,{},4])", "trailing characters"},
    };
    for (const auto& c : cases) {
        auto text = read_text_route<Scenery>(c.json);
        // Uses continue where an ASSERT would end the whole test, so the remaining cases are still
        // tried.
        if (text) { ADD_FAILURE() << "read: " << c.json; continue; }
        // Searching backwards from position 0 can match only at the start, which makes this a
        // "starts with" check. The rest of the message, including the position, is left open.
        EXPECT_EQ(text.error().rfind(c.text_error_start, 0), 0u) << c.json << "\n  " << text.error();
    }
    for (const char* json : {R"({"structures":{"12":null}})", R"({"structures":{"12":7}})"}) {
        auto value = read_value_route<Scenery>(json);
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().rfind("invalid type: ", 0), 0u);
        EXPECT_NE(value.error().find(", expected string or map"), std::string::npos);
    }
    // An empty map gets a message of its own on the value route: it has the right type for a
    // choice but lacks the single key.
    auto empty = read_value_route<Scenery>(R"({"structures":{"12":{}}})");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "invalid value: map, expected map with a single key");

    // The array form holds three parts: objects, terrain and structures. The fourth element, 4, is
    // too many, and must not be skipped the way an unknown member of an object is.
    auto value = read_value_route<Scenery>(R"([{"next_id":0,"entities":{}},null,{},4])");
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), "invalid length 4, expected fewer elements in array");
}

TEST(SceneryRead, AGridThatCannotBeIndexedIsRefused) {
    // Two points need 4 bytes of heights, so an empty text no longer passes.
    struct Case {
        const char* terrain;
        const char* error;
    };
    // Each case isolates one rule. With 1 × 2 points the heights have the right length, and with 0
    // rows the empty heights match a product of 0, so only the minimum of 2 can refuse them. 65536
    // × 65536 is 4294967296, which would wrap to 0 in 32 bits and then agree with the empty
    // heights, so the product must be computed in a wider type.
    const Case cases[] = {
        {R"({"origin":[0,0],"cell_size":2,"cols":2,"rows":3,"heights":""})",
         "invalid length 0, expected 6 heights for 2 × 3 grid points"},
        {R"({"origin":[0,0],"cell_size":2,"cols":1,"rows":2,"heights":"AAAAAA=="})",
         "invalid value: integer `1`, expected cols of at least 2"},
        {R"({"origin":[0,0],"cell_size":2,"cols":2,"rows":0,"heights":""})",
         "invalid value: integer `0`, expected rows of at least 2"},
        {R"({"origin":[0,0],"cell_size":2,"cols":65536,"rows":65536,"heights":""})",
         "invalid length 0, expected 4294967296 heights for 65536 × 65536 grid points"},
    };
    for (const auto& c : cases) {
        const std::string json = std::string(R"({"terrain":)") + c.terrain + "}";
        auto value = read_value_route<Scenery>(json);
        ASSERT_FALSE(value) << json;
        EXPECT_EQ(value.error(), c.error);
        auto text = read_text_route<Scenery>(json);
        ASSERT_FALSE(text) << json;
        // The text route must give the same message plus a position, so plain equality would fail.
        EXPECT_TRUE(is_positioned(text.error(), c.error)) << text.error();
    }
}

TEST(SceneryRead, FreeFlagsMayBeShortOrLongerThanTheGrid) {
    // "BQ==" is the single byte 05: flags 1, 0, 1, 0, 0, 0, 0, 0 over a grid of 3 × 3 points.
    const Scenery s = read_both(
        R"({"terrain":{"origin":[0,0],"cell_size":2,"cols":3,"rows":3,"heights":"AAAAAAAAAAAAAAAAAAAAAAAA","free":"BQ=="}})");
    ASSERT_TRUE(s.terrain);
    // The lowest bit comes first: 05 has bits 0 and 2 set, giving flags 0 and 2. One byte yields
    // eight flags for nine points, and the list is not padded, so code that looks up the ninth
    // point must check the length first.
    EXPECT_EQ(s.terrain->free, (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace ferrovanta::scenery_read_test
