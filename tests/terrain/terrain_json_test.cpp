/*
 * Pins the exact JSON of a terrain in both its forms, the streamed text with the origin first and
 * the event value with its keys in alphabetical order.
 */
#include "terrain/terrain_json.h"

#include <gtest/gtest.h>

namespace ferrovanta::terrain_json_test {
namespace {

Terrain small_terrain() {
    Terrain t = new_terrain(12.34, -5.25, 2.5, 3, 3).value();
    t.heights = {1, -2, 0, 0, 0, 0, 0, 0, 7};
    return t;
}

std::string compact(const Terrain& t) {
    std::string out;
    JsonWriter w(out);
    write_terrain_json(t, w);
    return out;
}

TEST(TerrainJson, WritesFreeOnlyWhenAFlagIsSet) {
    Terrain t = small_terrain();
    const std::string heights = encode_heights(t.heights);
    EXPECT_EQ(compact(t), R"({"origin":{"x":12.3,"y":-5.3},"cell_size":2.5,"cols":3,"rows":3,"heights":")" + heights +
                              R"("})");
    // Nine cleared flags are written like an empty list: the key is left out.
    t.free.assign(9, 0);
    EXPECT_EQ(compact(t).find("free"), std::string::npos);
    t.free[0] = 1;
    t.free[8] = 1;
    // Flags 0 and 8 are the lowest bits of two bytes, 01 01, which is "AQE=" in Base64.
    EXPECT_EQ(compact(t), R"({"origin":{"x":12.3,"y":-5.3},"cell_size":2.5,"cols":3,"rows":3,"heights":")" + heights +
                              R"(","free":"AQE="})");
}

TEST(TerrainJson, EventValue) {
    Terrain t = small_terrain();
    // Packing goes by the list's length, not the nine cells: flag 2 alone gives the single byte
    // 04, "BA==".
    t.free = {0, 0, 1};
    const JsonValue v = terrain_to_value(t);
    EXPECT_EQ(to_json_text(v), R"({"cell_size":2.5,"cols":3,"free":"BA==","heights":")" + encode_heights(t.heights) +
                            R"(","origin":{"x":12.3,"y":-5.3},"rows":3})");
    EXPECT_TRUE(terrain_to_value(std::nullopt).is_null());
}

}  // namespace
}  // namespace ferrovanta::terrain_json_test
