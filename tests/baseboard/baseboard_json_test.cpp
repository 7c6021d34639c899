/*
 * Pins the exact JSON text written for a baseboard and its templates. One path streams through
 * JsonWriter into a string, the other builds a JsonValue and prints that, so the two key orders
 * are both fixed: outline, template, margin, edge_margins when streamed, alphabetical from the
 * value. Whole doubles must keep their .0 on either path.
 */
#include "baseboard/baseboard_json.h"

#include <cmath>

#include <gtest/gtest.h>

namespace ferrovanta::baseboard_json_test {
namespace {

std::string compact(const std::optional<Baseboard>& b) {
    std::string out;
    JsonWriter w(out);
    write_baseboard_json(b, w);
    return out;
}

TEST(BaseboardJson, WritesKeysInOrderAndLeavesOutWhatIsAbsent) {
    Baseboard b;
    b.outline = {{0, 0}, {80, -0.5}, {0, 10}};
    // A margin belongs to the edge at the same index, so an absent one must be written as null;
    // dropping it would shift 5.0 onto the first edge.
    b.edge_margins = {std::nullopt, 5.0, std::nullopt};
    EXPECT_EQ(compact(b),
              R"({"outline":[{"x":0.0,"y":0.0},{"x":80.0,"y":-0.5},{"x":0.0,"y":10.0}],)"
              R"("edge_margins":[null,5.0,null]})");

    b.template_ = BaseboardTemplate{BaseboardTemplate::L{{-5, 2.5}, 120, 80, 20, 30, 90}};
    b.margin = 50.0;
    EXPECT_EQ(compact(b),
              R"({"outline":[{"x":0.0,"y":0.0},{"x":80.0,"y":-0.5},{"x":0.0,"y":10.0}],)"
              R"("template":{"type":"L","origin":{"x":-5.0,"y":2.5},"width":120.0,"depth":80.0,)"
              R"("x_arm":20.0,"y_arm":30.0,"orientation":90},"margin":50.0,"edge_margins":[null,5.0,null]})");
    EXPECT_EQ(compact(std::nullopt), "null");
}

TEST(BaseboardJson, TemplatesWriteTheirVariantFields) {
    using T = BaseboardTemplate;
    auto text = [](const T& t) {
        std::string out;
        JsonWriter w(out);
        write_baseboard_template_json(t, w);
        return out;
    };
    EXPECT_EQ(text(T{T::Rectangle{{0, 0}, 1200, 600}}),
              R"({"type":"Rectangle","origin":{"x":0.0,"y":0.0},"width":1200.0,"depth":600.0})");
    EXPECT_EQ(text(T{T::U{{1, 2}, 300, 200, 40, 50.5, 270}}),
              R"({"type":"U","origin":{"x":1.0,"y":2.0},"width":300.0,"depth":200.0,"arm":40.0,"base":50.5,)"
              R"("orientation":270})");
}

TEST(BaseboardJson, EventValueHasTheSameMembersAndNullForNonFinite) {
    Baseboard b;
    b.outline = {{0, 0}, {10, 0}, {0, 10}};
    b.margin = std::nan("");
    b.edge_margins = {1.5, std::nullopt, 2.0};
    b.template_ = BaseboardTemplate{BaseboardTemplate::Rectangle{{0, 0}, 10, 10}};
    // The NaN margin is present but has no JSON number, so its key stays with null. An absent
    // margin loses its key altogether, which the checks after the resets tell apart through find.
    const JsonValue v = baseboard_to_value(b);
    EXPECT_EQ(to_json_text(v),
              R"({"edge_margins":[1.5,null,2.0],"margin":null,"outline":[{"x":0.0,"y":0.0},{"x":10.0,"y":0.0},)"
              R"({"x":0.0,"y":10.0}],"template":{"depth":10.0,"origin":{"x":0.0,"y":0.0},"type":"Rectangle",)"
              R"("width":10.0}})");
    b.template_.reset();
    b.margin.reset();
    EXPECT_EQ(baseboard_to_value(b).find("template"), nullptr);
    EXPECT_EQ(baseboard_to_value(b).find("margin"), nullptr);
    EXPECT_TRUE(baseboard_to_value(std::nullopt).is_null());
}

}  // namespace
}  // namespace ferrovanta::baseboard_json_test
