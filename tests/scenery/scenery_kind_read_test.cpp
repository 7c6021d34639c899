/*
 * Checks how a scenery kind is read from JSON along two routes, one straight from text and one
 * from an already parsed value. Accepted input must give the expected kind, and refused input must
 * give an exact message, to which the text route adds a position. The routes are allowed to differ
 * on repeated members, which has its own test. The last tests go one level up, to command
 * arguments, where a read fault is wrapped in a message that names the key and the command, and
 * where an optional flag may be absent.
 */
#include <gtest/gtest.h>

#include "commands/command_args.h"
#include "commands/optional_bool_arg.h"
#include "scenery/scenery_json.h"
#include "support/json_routes.h"

namespace ferrovanta::scenery_kind_read_test {
namespace {

using testing::is_positioned;
using testing::read_text_route;
using testing::read_value_route;

// Shorthand that fixes the type, so the tests for accepted input name only the text.
SceneryKind read_ok(std::string_view text) { return testing::read_on_both_routes<SceneryKind>(text); }

// Covers what is accepted beyond the writer's own form. Members may come in any order, unknown
// ones such as "comment" or a point's "w" are skipped whatever they contain, and whole numbers are
// taken for floating-point fields. A kind may also be an array: its first element is the type and
// the rest are the fields in declaration order, so ["Tree","Conifer",120,"#0a0"] lacks only the
// seed, which becomes 0.
TEST(SceneryKindRead, AlternativeFormsAndDefaults) {
    using K = SceneryKind;
    struct Case {
        const char* json;
        K::Variant expected;
    };
    // The Road case writes its first point as [1.5,2]; the left-out z must come back as 0, while
    // the second point gives its 5 by name.
    const std::vector<SceneryPoint> line{{1.5, 2, 0}, {3, 4, 5}};
    // Enum values are read either as a string or as a map with a single key whose value is null or
    // an empty map, as in {"Hip":{}}. Defaults belong to the kind and not to the field name: a
    // left-out smooth is true for a River but false for a Road or a Lake. Floors of 0 and an empty
    // variants list are accepted, so reading does not check whether a building or forest makes
    // sense.
    const Case cases[] = {
        {R"({"variant":"Conifer","height":120,"color":"#0a0","type":"Tree"})", K::Tree{TreeVariant::Conifer, 120, "#0a0", 0}},
        {R"(["Tree","Conifer",120,"#0a0"])", K::Tree{TreeVariant::Conifer, 120, "#0a0", 0}},
        {R"(["Tree",{"Bush":null},1.5,"c",4294967295])", K::Tree{TreeVariant::Bush, 1.5, "c", 4294967295u}},
        {R"({"type":"Road","points":[[1.5,2],{"x":3,"y":4,"z":5,"w":"skipped"}],"width":30})",
         K::Road{line, 30, "#4b4f55", false, RoadLine::None, false}},
        {R"({"type":"River","points":[],"width":40,"depth":5,"color":"b"})", K::River{{}, 40, 5, "b", true}},
        {R"({"type":"Lake","outline":[],"depth":8,"color":"b"})", K::Lake{{}, 8, "b", false}},
        {R"({"type":"Forest","outline":[[0,0,1]],"density":2,"variants":[],"min_height":1,"max_height":2})",
         K::Forest{{{0, 0, 1}}, 2, {}, 1, 2, 0}},
        {R"({"type":"House","width":80,"depth":60,"floors":0,"floor_height":28,"roof":{"Hip":{}},)"
         R"("roof_pitch":35,"wall_color":"w","roof_color":"r","comment":[1,{"any":null}]})",
         K::House{80, 60, 0, 28, RoofShape::Hip, 35, "w", "r"}},
        {R"({"type":"Fence","points":[],"style":{"Wall":null},"height":12,"post_spacing":25})",
         K::Fence{{}, FenceStyle::Wall, 12, 25}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_ok(c.json), SceneryKind{c.expected}) << c.json;
}

TEST(SceneryKindRead, WrittenKindsReadBack) {
    // The numbers are picked to strain the formatting: 1e-7 and 1e16 are likely to be written with
    // an exponent, and 89.99 has no exact binary form, yet each must read back to the same double
    // for the comparison to hold.
    const SceneryKind kinds[] = {
        {SceneryKind::House{80.5, 60, 60, 28, RoofShape::Gable, 89.99, "#ffffff", "#8b0000"}},
        {SceneryKind::Forest{{{-1, 2, 3}}, 1000, {TreeVariant::Poplar}, 10, 20, 99}},
        {SceneryKind::Road{{{0, 0, 0}, {1e-7, 1e16, -0.5}}, 30, "#123456", true, RoadLine::Solid, true}},
    };
    for (const auto& kind : kinds) {
        // Declared inside the loop so that every kind starts with an empty text.
        std::string text;
        JsonWriter w(text);
        write_scenery_kind_json(kind, w);
        EXPECT_EQ(read_ok(text), kind) << text;
    }
}

// Fixes the wording of each refusal, so rewording a message in the reader means changing it here
// too. Names are case-sensitive, hence "tree", "TREE" and "gable" are unknown variants whose
// messages list the accepted names in order.
TEST(SceneryKindRead, FaultTexts) {
    struct Case {
        const char* json;
        const char* error;  // the value route's text; the text route adds its position
    };
    // In array form the length is counted without the type. ["Tree","Conifer",120] has two fields
    // left, which is too few, and the message speaks of 4 elements although the seed may be
    // omitted; with five left the message is the one for too many. A null seed is refused, because
    // a default applies only to an absent member. Integer fields take neither 2.0 nor numbers
    // outside their range: 256 and -1 fail for u8, and 4294967296 is one above the largest u32.
    const Case cases[] = {
        {R"({"type":"tree","variant":"Conifer","height":1,"color":"c"})",
         "unknown variant `tree`, expected one of `House`, `Tree`, `Forest`, `Road`, `Fence`, `River`, `Lake`"},
        {R"({"type":"TREE"})",
         "unknown variant `TREE`, expected one of `House`, `Tree`, `Forest`, `Road`, `Fence`, `River`, `Lake`"},
        {R"({"variant":"Conifer"})", "missing field `type`"},
        {"[]", "missing field `type`"},
        {R"("Tree")", "invalid type: string \"Tree\", expected internally tagged enum SceneryKind"},
        {"null", "invalid type: null, expected internally tagged enum SceneryKind"},
        {R"({"type":3})", "invalid type: integer `3`, expected variant identifier"},
        {R"(["Tree","Conifer",120])", "invalid length 2, expected struct variant SceneryKind::Tree with 4 elements"},
        {R"(["Tree","Conifer",120,"c",1,2])", "invalid length 5, expected 4 elements in sequence"},
        {R"({"type":"Tree","variant":"Conifer","height":1})", "missing field `color`"},
        {R"({"type":"Tree","variant":"Conifer","height":1,"color":"c","seed":null})",
         "invalid type: null, expected u32"},
        {R"({"type":"Tree","variant":"Conifer","height":1,"color":"c","seed":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"type":"Tree","variant":"Conifer","height":"1","color":"c"})",
         "invalid type: string \"1\", expected f64"},
        {R"({"type":"Tree","variant":"Conifer","height":1,"color":7})", "invalid type: integer `7`, expected a string"},
        {R"({"type":"House","width":1,"depth":1,"floors":2.0,"floor_height":1,"roof":"Flat","roof_pitch":0,)"
         R"("wall_color":"w","roof_color":"r"})",
         "invalid type: floating point `2.0`, expected u8"},
        {R"({"type":"House","width":1,"depth":1,"floors":256,"floor_height":1,"roof":"Flat","roof_pitch":0,)"
         R"("wall_color":"w","roof_color":"r"})",
         "invalid value: integer `256`, expected u8"},
        {R"({"type":"House","width":1,"depth":1,"floors":-1,"floor_height":1,"roof":"Flat","roof_pitch":0,)"
         R"("wall_color":"w","roof_color":"r"})",
         "invalid value: integer `-1`, expected u8"},
        {R"({"type":"House","width":1,"depth":1,"floors":1,"floor_height":1,"roof":{"Hip":1},"roof_pitch":0,)"
         R"("wall_color":"w","roof_color":"r"})",
         "invalid type: integer `1`, expected unit"},
        {R"({"type":"House","width":1,"depth":1,"floors":1,"floor_height":1,"roof":{},"roof_pitch":0,)"
         R"("wall_color":"w","roof_color":"r"})",
         "invalid value: map, expected map with a single key"},
        {R"({"type":"House","width":1,"depth":1,"floors":1,"floor_height":1,"roof":{"Hip":null,"Flat":null},)"
         R"("roof_pitch":0,"wall_color":"w","roof_color":"r"})",
         "invalid value: map, expected map with a single key"},
        {R"({"type":"House","width":1,"depth":1,"floors":1,"floor_height":1,"roof":2,"roof_pitch":0,)"
         R"("wall_color":"w","roof_color":"r"})",
         "invalid type: integer `2`, expected string or map"},
        {R"({"type":"House","width":1,"depth":1,"floors":1,"floor_height":1,"roof":"gable","roof_pitch":0,)"
         R"("wall_color":"w","roof_color":"r"})",
         "unknown variant `gable`, expected one of `Flat`, `Gable`, `Hip`"},
        {R"({"type":"Road","points":{},"width":1})", "invalid type: map, expected a sequence"},
        {R"({"type":"Road","points":[[1]],"width":1})", "invalid length 1, expected struct SceneryPoint with 3 elements"},
        {R"({"type":"Road","points":[[1,2,3,4]],"width":1})", "invalid length 4, expected 3 elements in sequence"},
        {R"({"type":"Road","points":[7],"width":1})", "invalid type: integer `7`, expected struct SceneryPoint"},
        {R"({"type":"Road","points":[{"y":1}],"width":1})", "missing field `x`"},
        {R"({"type":"Road","points":[{"x":1}],"width":1})", "missing field `y`"},
        {R"({"type":"Road","points":[],"width":1,"smooth":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"({"type":"Forest","outline":[],"density":1,"variants":"Bush","min_height":1,"max_height":2})",
         "invalid type: string \"Bush\", expected a sequence"},
    };
    for (const auto& c : cases) testing::expect_refused_on_both_routes<SceneryKind>(c.json, c.error);
}

TEST(SceneryKindRead, TheTextRouteRefusesRepeatedMembers) {
    // The repeats sit in three places: the type itself, a field of the kind, and a coordinate of a
    // nested point.
    for (const char* json : {R"({"type":"Tree","type":"Tree","variant":"Bush","height":1,"color":"c"})",
                             R"({"type":"Tree","variant":"Bush","height":1,"height":2,"color":"c"})",
                             R"({"type":"Road","points":[{"x":1,"x":2,"y":0}],"width":1})"}) {
        auto text = read_text_route<SceneryKind>(json);
        ASSERT_FALSE(text) << json;
        // Searches within the message, because the text route also adds a position and the
        // repeated name differs from case to case.
        EXPECT_NE(text.error().find("duplicate field `"), std::string::npos) << text.error();
        // The value route accepts the same three texts, so a caller that hands over parsed JSON
        // gets no warning about a repeat.
        EXPECT_TRUE(read_value_route<SceneryKind>(json)) << json;
    }
}

// Reading stops at the first missing field that has no default, here outline, and the argument
// layer puts the key and command in front of that message. No position follows, since the payload
// was parsed beforehand.
TEST(SceneryKindRead, CommandArgumentFaultsNameTheKey) {
    auto payload = parse_json(R"({"kind":{"type":"Lake"}})");
    ASSERT_TRUE(payload);
    CommandArgs args("create_scenery_object", *payload);
    auto kind = args.get<SceneryKind>("kind");
    ASSERT_FALSE(kind);
    EXPECT_EQ(kind.error(), "invalid args `kind` for command `create_scenery_object`: missing field `outline`");
}

// The result has two layers: the outer one tells whether reading succeeded, the inner one whether
// a flag was given. A missing key and an explicit null both succeed with an empty inner value, so
// a caller can't tell them apart.
TEST(OptionalBoolArg, AbsentAndNullGiveNone) {
    auto payload = parse_json(R"({"a":true,"b":false,"c":null,"d":"true","e":1})");
    ASSERT_TRUE(payload);
    CommandArgs args("create_scenery_object", *payload);
    EXPECT_EQ(optional_bool_arg(args, "a").value(), std::optional<bool>(true));
    EXPECT_EQ(optional_bool_arg(args, "b").value(), std::optional<bool>(false));
    EXPECT_EQ(optional_bool_arg(args, "c").value(), std::nullopt);
    EXPECT_EQ(optional_bool_arg(args, "onTerrain").value(), std::nullopt);

    // The string "true" is an error and not an absent flag; the same goes for the number 1 below.
    // Wrong types are never converted or ignored.
    auto text = optional_bool_arg(args, "d");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(),
              "invalid args `d` for command `create_scenery_object`: invalid type: string \"true\", expected a boolean");
    EXPECT_FALSE(optional_bool_arg(args, "e"));

    // A bytes payload has no keys to look up. That is reported as an error even for an optional
    // argument, instead of passing as "not given".
    auto bytes = optional_bool_arg(CommandArgs::bytes_payload("create_scenery_object"), "onTerrain");
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(),
              "invalid args `onTerrain` for command `create_scenery_object`: command create_scenery_object expected a "
              "value for key onTerrain but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace ferrovanta::scenery_kind_read_test
