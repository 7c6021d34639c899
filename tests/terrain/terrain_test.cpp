/*
 * Checks how a terrain grid is created and how its two packed fields, heights and free flags, turn
 * into Base64 and back. The expected texts are mostly built from hand-written bytes through the
 * plain Base64 encoder, so the byte layout is tested apart from the Base64 step. Creation is
 * tested by the error key it returns, including which key wins when several inputs are bad.
 */
#include "terrain/terrain.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/base64.h"

namespace ferrovanta::terrain_test {
namespace {

TEST(NewTerrain, ChecksInOrderAndBuildsAFlatGrid) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double x, y, cell;
        std::uint32_t cols, rows;
        const char* error;  // nullptr: accepted
    };
    // Sizes 2 and 100 are accepted, 1.5 and 100.5 are not; 1,000,000 cells pass and 1,001,000 do
    // not. The rows with several bad values fix the order: a cell size of 1 is reported before a
    // single column, and an infinite origin before both. The largest double is finite, but ten
    // times it is not representable, so it is refused too.
    const Case cases[] = {
        {"largest grid", 0, 0, 2, 1000, 1000, nullptr},
        {"one row too many", 0, 0, 2, 1000, 1001, "terrain.error.too_large"},
        {"product above 32 bits", 0, 0, 2, 100000, 100000, "terrain.error.too_large"},
        {"cell size 100", 0, 0, 100, 2, 2, nullptr},
        {"cell size 100.5", 0, 0, 100.5, 2, 2, "terrain.error.invalid_cell_size"},
        {"cell size 1.5", 0, 0, 1.5, 2, 2, "terrain.error.invalid_cell_size"},
        {"cell size NaN", 0, 0, std::nan(""), 2, 2, "terrain.error.invalid_cell_size"},
        {"one column", 0, 0, 10, 1, 5, "terrain.error.invalid_size"},
        {"one row", 0, 0, 10, 5, 1, "terrain.error.invalid_size"},
        {"cell size checked before the count", 0, 0, 1, 1, 5, "terrain.error.invalid_cell_size"},
        {"origin not finite", inf, 0, 1, 1, 5, "terrain.error.invalid_size"},
        {"origin too large to round", std::numeric_limits<double>::max(), 0, 10, 2, 2, "terrain.error.invalid_size"},
    };
    for (const auto& c : cases) {
        auto t = new_terrain(c.x, c.y, c.cell, c.cols, c.rows);
        if (c.error == nullptr) {
            ASSERT_TRUE(t) << c.name;
            // Widened before multiplying, so that the product is not computed in 32 bits.
            EXPECT_EQ(t->heights.size(), std::size_t{c.cols} * c.rows) << c.name;
            EXPECT_TRUE(t->free.empty()) << c.name;
        } else {
            ASSERT_FALSE(t) << c.name;
            EXPECT_EQ(t.error(), c.error) << c.name;
        }
    }
}

TEST(NewTerrain, RoundsTheOriginToATenthHalvesAwayFromZero) {
    auto t = new_terrain(12.34, -5.25, 10, 3, 2);
    ASSERT_TRUE(t);
    // -5.25 is exact in binary and so a true half: -52.5 tenths go to -53, where rounding to even
    // would give -5.2.
    EXPECT_EQ(t->origin, (Point{12.3, -5.3}));
    EXPECT_EQ(t->cell_size, 10.0);
    EXPECT_EQ(t->cols, 3u);
    EXPECT_EQ(t->rows, 2u);
}

// Heights are encoded piece by piece; the pieces must join into the one
// Base64 text of all the bytes, padding only at the end, whatever the count.
TEST(TerrainHeights, LongGridsEncodeAsOneText) {
    // Two bytes a height give 3070, 3072, 3074 and 9218 bytes, which leave 1, 0, 2 and 2 over
    // after groups of three, so each kind of padding occurs.
    for (const std::size_t n : {std::size_t{1535}, std::size_t{1536}, std::size_t{1537}, std::size_t{4609}}) {
        std::vector<std::int16_t> heights(n);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < n; ++i) {
            // From index 1427 on the value passes 32767 and wraps to a negative one; the bytes are
            // taken from the stored height, so both sides agree. The first height, -20000, is
            // 0xB1E0 and gives E0 B1.
            heights[i] = static_cast<std::int16_t>(i * 37 - 20000);
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(heights[i]) & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(heights[i]) >> 8));
        }
        EXPECT_EQ(encode_heights(heights), base64_encode(bytes)) << n << " heights";
    }
}

TEST(TerrainHeights, EncodeLittleEndianTwosComplement) {
    const std::vector<std::int16_t> heights{1, -2};
    EXPECT_EQ(encode_heights(heights), base64_encode(std::vector<std::uint8_t>{0x01, 0x00, 0xFE, 0xFF}));
    auto back = decode_heights(encode_heights(heights));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, heights);

    // Both ends of the 16-bit range must survive the round trip.
    const std::vector<std::int16_t> extremes{-32768, 32767, 0, -1};
    EXPECT_EQ(*decode_heights(encode_heights(extremes)), extremes);

    auto minus_one = decode_heights(base64_encode(std::vector<std::uint8_t>{0x01, 0x00, 0xFF, 0xFF}));
    ASSERT_TRUE(minus_one);
    EXPECT_EQ(*minus_one, (std::vector<std::int16_t>{1, -1}));
    EXPECT_TRUE(decode_heights("")->empty());
}

TEST(TerrainHeights, BadTextsAllGiveOneKey) {
    const std::string three_bytes = base64_encode(std::vector<std::uint8_t>{1, 2, 3});
    // The first text is valid Base64, but three bytes do not make whole 16-bit heights. The second
    // lacks its padding and the third holds a foreign symbol.
    for (std::string_view text : {std::string_view(three_bytes), std::string_view("AQA"), std::string_view("AQ?=")}) {
        auto r = decode_heights(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), "terrain.error.invalid_heights");
    }
}

TEST(TerrainFreeFlags, PackEightToAByteLowBitFirst) {
    std::vector<std::uint8_t> flags(9, 0);
    flags[0] = 1;
    flags[8] = 1;
    EXPECT_EQ(encode_free_flags(flags), base64_encode(std::vector<std::uint8_t>{0x01, 0x01}));
    auto back = decode_free_flags(encode_free_flags(flags));
    ASSERT_TRUE(back);
    // The text does not carry the number of flags, so nine come back as 16 with zeros at the end;
    // whoever decodes must cut them to the cell count.
    ASSERT_EQ(back->size(), 16u);
    EXPECT_EQ(std::vector<std::uint8_t>(back->begin(), back->begin() + 9), flags);

    // 0x05 has bits 0 and 2 set, so flags 0 and 2 come first in the list.
    auto five = decode_free_flags(base64_encode(std::vector<std::uint8_t>{0x05}));
    ASSERT_TRUE(five);
    EXPECT_EQ(*five, (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 0, 0, 0}));
}

TEST(TerrainFreeFlags, ABadTextGivesTheDecodersOwnDescription) {
    auto r = decode_free_flags("AQ*=");
    ASSERT_FALSE(r);
    // 42 is the character code of '*', and the offset counts from 0. Heights replace such a text
    // by their own key; flags pass it on.
    EXPECT_EQ(r.error(), "Invalid symbol 42, offset 2.");
}

}  // namespace
}  // namespace ferrovanta::terrain_test
