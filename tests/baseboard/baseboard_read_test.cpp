/*
 * Checks how JSON becomes an optional Baseboard along two routes: straight from text, and through
 * a parsed JsonValue. Inputs with the same outcome on both go through shared helpers, first the
 * accepted forms, then the refusals with their messages. Inputs on which the routes part, such as
 * repeated keys or surplus elements, are read by each route separately. Reading checks shape and
 * number types but leaves geometry alone, so boards that validate_baseboard refuses are still read
 * here.
 */
#include <gtest/gtest.h>

#include "baseboard/baseboard_json.h"
#include "support/json_routes.h"

namespace ferrovanta::baseboard_read_test {
namespace {

using testing::is_positioned;
using testing::read_text_route;
using testing::read_value_route;
using Board = std::optional<Baseboard>;
using T = BaseboardTemplate;

Board read_both(const std::string& text) { return testing::read_on_both_routes<Board>(text); }

TEST(BaseboardRead, TakesValuesAsStored) {
    EXPECT_FALSE(read_both("null"));

    // A point may be an array or an object with its keys in either order, and the unknown key z is
    // skipped. Keys missing from the board leave the optionals unset and edge_margins empty.
    const Board only_outline = read_both(R"({"outline":[[10,20],{"y":2,"x":1,"z":3}]})");
    ASSERT_TRUE(only_outline);
    EXPECT_EQ(only_outline->outline, (std::vector<Point>{{10, 20}, {1, 2}}));
    EXPECT_FALSE(only_outline->template_);
    EXPECT_FALSE(only_outline->margin);
    EXPECT_TRUE(only_outline->edge_margins.empty());

    // Nothing a reader would refuse: one corner, a negative margin, margins of the wrong count.
    const Board odd = read_both(R"({"outline":[[0,0]],"margin":-3,"edge_margins":[null,5,null],"template":null})");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->margin, -3.0);
    EXPECT_EQ(odd->edge_margins, (std::vector<std::optional<double>>{std::nullopt, 5.0, std::nullopt}));

    // The array form takes the members in the order outline, template, margin, edge_margins, and
    // the last may be left off. Orientation 45 is read as it stands, although validate_baseboard
    // refuses an L at that angle.
    const Board array = read_both(R"([[],["L",[0,0],100,80,20,30,45],null])");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->template_, (T{T::L{{0, 0}, 100, 80, 20, 30, 45}}));
}

TEST(BaseboardRead, TemplateForms) {
    struct Case {
        const char* json;
        T expected;
    };
    // The tag may come last in an object, so the fields before it must be held until the variant
    // is known. In an array the tag comes first. Keys foreign to the variant, like x_arm on a
    // Rectangle, are ignored, and 65535 is the largest orientation a u16 holds.
    const Case cases[] = {
        {R"({"origin":[1,2],"width":10,"depth":20,"type":"Rectangle"})", T{T::Rectangle{{1, 2}, 10, 20}}},
        {R"(["Rectangle",{"x":1,"y":2},10,20])", T{T::Rectangle{{1, 2}, 10, 20}}},
        {R"({"type":"Rectangle","origin":[1,2],"width":10,"depth":20,"x_arm":5,"label":"x"})",
         T{T::Rectangle{{1, 2}, 10, 20}}},
        {R"({"type":"U","origin":[0,0],"width":3,"depth":4,"arm":1,"base":1.5,"orientation":65535})",
         T{T::U{{0, 0}, 3, 4, 1, 1.5, 65535}}},
    };
    for (const auto& c : cases) {
        const Board b = read_both(std::string(R"({"outline":[],"template":)") + c.json + "}");
        ASSERT_TRUE(b && b->template_) << c.json;
        EXPECT_EQ(*b->template_, c.expected) << c.json;
    }
}

TEST(BaseboardRead, RoundTripsThroughTheWriter) {
    Baseboard b;
    b.outline = {{-2.3, 7}, {100.1, 0}, {50, 80}};
    b.template_ = T{T::U{{-5, 0.1}, 300, 200, 40, 50, 180}};
    // A margin of 0.0 must return as a present zero, not as absent. The comparison is exact, so
    // the writer has to print enough digits for 100.1 or 1e-7 to come back as the same double.
    b.margin = 0.0;
    b.edge_margins = {std::nullopt, 12.5, 1e-7};
    for (JsonStyle style : {JsonStyle::Compact, JsonStyle::Pretty}) {
        std::string text;
        JsonWriter w(text, style);
        write_baseboard_json(b, w);
        EXPECT_EQ(read_both(text), Board(b));
    }
}

TEST(BaseboardRead, FaultTexts) {
    struct Case {
        std::string json;
        std::string error;  // the value route's text
    };
    auto with_template = [](const char* t) { return std::string(R"({"outline":[],"template":)") + t + "}"; };
    // Template lengths count the elements after the tag, so a Rectangle array with an origin and
    // one number has length 2. Of several missing fields the first in order is named: a U with
    // just a width reports origin. Variant names are case-sensitive. Orientation must be an
    // integer from 0 to 65535, so 90.0 fails by type and 65536 by value. Null is refused for
    // edge_margins, though template and margin take it as absent.
    const std::vector<Case> cases = {
        {"7", "invalid type: integer `7`, expected struct Baseboard"},
        {"[]", "invalid length 0, expected struct Baseboard with 4 elements"},
        {R"({"margin":1})", "missing field `outline`"},
        {R"({"outline":null})", "invalid type: null, expected a sequence"},
        {R"({"outline":[],"edge_margins":null})", "invalid type: null, expected a sequence"},
        {R"({"outline":[],"edge_margins":["1"]})", "invalid type: string \"1\", expected f64"},
        {R"({"outline":[],"margin":true})", "invalid type: boolean `true`, expected f64"},
        {R"({"outline":[[10]]})", "invalid length 1, expected struct Point with 2 elements"},
        {R"({"outline":[{"x":10}]})", "missing field `y`"},
        {R"({"outline":[{}]})", "missing field `x`"},
        {R"({"outline":["a"]})", "invalid type: string \"a\", expected struct Point"},
        {R"({"outline":[{"x":null,"y":0}]})", "invalid type: null, expected f64"},
        {with_template(R"({"origin":[0,0],"width":1,"depth":1})"), "missing field `type`"},
        {with_template("[]"), "missing field `type`"},
        {with_template(R"({"type":"rectangle"})"), "unknown variant `rectangle`, expected one of `Rectangle`, `L`, `U`"},
        {with_template(R"({"type":"RECTANGLE"})"), "unknown variant `RECTANGLE`, expected one of `Rectangle`, `L`, `U`"},
        {with_template(R"({"type":1})"), "invalid type: integer `1`, expected variant identifier"},
        {with_template(R"("Rectangle")"),
         "invalid type: string \"Rectangle\", expected internally tagged enum BaseboardTemplate"},
        {with_template(R"(["Rectangle",[0,0],10])"),
         "invalid length 2, expected struct variant BaseboardTemplate::Rectangle with 3 elements"},
        {with_template(R"(["L",[0,0],10,10,1])"),
         "invalid length 4, expected struct variant BaseboardTemplate::L with 6 elements"},
        {with_template(R"(["Rectangle",[0,0],10,10,1])"), "invalid length 4, expected 3 elements in sequence"},
        {with_template(R"(["Rectangle",[0,0,0],10,10])"), "invalid length 3, expected 2 elements in sequence"},
        {with_template(R"({"type":"L","origin":[0,0],"width":1,"depth":1,"x_arm":1,"y_arm":1})"),
         "missing field `orientation`"},
        {with_template(R"({"type":"U","width":1})"), "missing field `origin`"},
        {with_template(R"({"type":"L","origin":[0,0],"width":1,"depth":1,"x_arm":1,"y_arm":1,"orientation":90.5})"),
         "invalid type: floating point `90.5`, expected u16"},
        {with_template(R"({"type":"L","origin":[0,0],"width":1,"depth":1,"x_arm":1,"y_arm":1,"orientation":90.0})"),
         "invalid type: floating point `90.0`, expected u16"},
        {with_template(R"({"type":"L","origin":[0,0],"width":1,"depth":1,"x_arm":1,"y_arm":1,"orientation":-90})"),
         "invalid value: integer `-90`, expected u16"},
        {with_template(R"({"type":"L","origin":[0,0],"width":1,"depth":1,"x_arm":1,"y_arm":1,"orientation":65536})"),
         "invalid value: integer `65536`, expected u16"},
        {with_template(R"({"type":"U","origin":[0,0],"width":"1","depth":1,"arm":1,"base":1,"orientation":0})"),
         "invalid type: string \"1\", expected f64"},
    };
    for (const auto& c : cases) testing::expect_refused_on_both_routes<Board>(c.json, c.error);
}

TEST(BaseboardRead, RouteDifferences) {
    const std::string twice = R"({"outline":[[0,0]],"outline":[[1,1],[2,2]]})";
    auto text = read_text_route<Board>(twice);
    ASSERT_FALSE(text);
    EXPECT_TRUE(is_positioned(text.error(), "duplicate field `outline`")) << text.error();
    auto value = read_value_route<Board>(twice);
    ASSERT_TRUE(value);
    // In the parsed value the later entry has replaced the earlier one, so the two corners of the
    // second outline are what is left.
    EXPECT_EQ((*value)->outline.size(), 2u);

    const std::string five = R"([[],null,null,[],1])";
    auto text5 = read_text_route<Board>(five);
    ASSERT_FALSE(text5);
    // The text route takes four elements and then stumbles on the rest, while the value route can
    // report the whole length of 5. Just the start of the message is compared here.
    EXPECT_EQ(text5.error().rfind("trailing characters", 0), 0u) << text5.error();
    auto value5 = read_value_route<Board>(five);
    ASSERT_FALSE(value5);
    EXPECT_EQ(value5.error(), "invalid length 5, expected fewer elements in array");

    for (const char* t : {R"({"type":"Rectangle","type":"Rectangle","origin":[0,0],"width":1,"depth":1})",
                          R"({"type":"Rectangle","origin":[0,0],"width":1,"width":2,"depth":1})"}) {
        const std::string json = std::string(R"({"outline":[],"template":)") + t + "}";
        auto dup = read_text_route<Board>(json);
        ASSERT_FALSE(dup) << json;
        // The repeated key is type in one case and width in the other, so the name after the
        // backquote is left open.
        EXPECT_NE(dup.error().find("duplicate field `"), std::string::npos) << dup.error();
        EXPECT_TRUE(read_value_route<Board>(json)) << json;
    }
}

}  // namespace
}  // namespace ferrovanta::baseboard_read_test
