/*
 * Exercises validate_baseboard, which takes an optional board and an optional terrain and gives
 * back either a corrected pair or one error key. Refusals come first, then corrections to the
 * board: rounding corners, turning a clockwise outline and filling in empty margins. The later
 * tests also pass a terrain, which is rebuilt at the same cell size on a grid covering the new
 * outline; the helper grid numbers the heights so that they can be followed to their new places.
 * outline_self_intersects is also tested directly.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "baseboard/baseboard.h"

namespace ferrovanta::validate_test {
namespace {

Baseboard board(std::vector<Point> outline) {
    Baseboard b;
    b.outline = std::move(outline);
    return b;
}

// A valid counter-clockwise outline with long edges, so a case built on it can fail just for the
// template or margins laid over it.
const std::vector<Point> kSquare{{0, 0}, {100, 0}, {100, 100}, {0, 100}};

TEST(ValidateBaseboard, RefusesWithTheFirstFailingKey) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    auto with_template = [](BaseboardTemplate t) {
        Baseboard b = board(kSquare);
        b.template_ = t;
        return b;
    };
    auto with_margins = [](std::optional<double> margin, std::vector<std::optional<double>> edges) {
        Baseboard b = board(kSquare);
        b.margin = margin;
        b.edge_margins = std::move(edges);
        return b;
    };
    std::vector<Point> many(65);
    for (std::size_t i = 0; i < many.size(); ++i) {
        // 65 points evenly round a circle of radius 1000 give edges of about 97, so the count is
        // the one thing wrong with this outline.
        const double a = 2 * M_PI * static_cast<double>(i) / 65.0;
        many[i] = Point{1000 * std::cos(a), 1000 * std::sin(a)};
    }
    using T = BaseboardTemplate;
    struct Case {
        const char* name;
        Baseboard b;
        const char* error;
    };
    // For a U, twice the arm must stay below the width at 0 or 180 and below the depth at 90, so 2
    // * 100 against depth 200 fails; base is held against the other side. Corner (0.94, 0.36) is
    // 1.007 from the origin but 0.985 once rounded to (0.9, 0.4), so edges are measured after
    // rounding. The bow tie has a signed area of 0, yet its crossing is what gets reported.
    // Corners at 1e307 are finite, but their area of 4e614 overflows a double.
    const Case cases[] = {
        {"two corners", board({{0, 0}, {10, 0}}), "baseboard.error.corners"},
        {"65 corners", board(many), "baseboard.error.corners"},
        {"corner not finite", board({{0, 0}, {nan, 0}, {0, 10}}), "baseboard.error.invalid"},
        {"corner too large to round", board({{0, 0}, {std::numeric_limits<double>::max(), 0}, {0, 10}}),
         "baseboard.error.invalid"},
        {"rectangle without depth", with_template({T::Rectangle{{0, 0}, 100, 0}}), "baseboard.error.invalid"},
        {"rectangle origin infinite", with_template({T::Rectangle{{inf, 0}, 100, 100}}), "baseboard.error.invalid"},
        {"L arm as wide as the board", with_template({T::L{{0, 0}, 100, 100, 20, 100, 0}}), "baseboard.error.invalid"},
        {"L at 45 degrees", with_template({T::L{{0, 0}, 100, 100, 20, 20, 45}}), "baseboard.error.invalid"},
        {"U at 90 with base as wide", with_template({T::U{{0, 0}, 100, 200, 20, 100, 90}}), "baseboard.error.invalid"},
        {"U at 90 with arms too deep", with_template({T::U{{0, 0}, 100, 200, 100, 50, 90}}),
         "baseboard.error.invalid"},
        {"U at 0 with base as deep", with_template({T::U{{0, 0}, 200, 100, 20, 100, 0}}), "baseboard.error.invalid"},
        {"U at 180 with arms too wide", with_template({T::U{{0, 0}, 200, 100, 100, 50, 180}}),
         "baseboard.error.invalid"},
        {"three margins for four edges", with_margins(std::nullopt, {1.0, 2.0, 3.0}), "baseboard.error.invalid"},
        {"negative margin", with_margins(-1.0, {}), "baseboard.error.invalid_margin"},
        {"NaN edge margin", with_margins(5.0, {1.0, nan, std::nullopt, 2.0}), "baseboard.error.invalid_margin"},
        {"infinite margin", with_margins(inf, {}), "baseboard.error.invalid_margin"},
        {"short first edge", board({{0, 0}, {0.5, 0}, {0, 10}}), "baseboard.error.degenerate"},
        {"edge short only after rounding", board({{0, 0}, {0.94, 0.36}, {0, 10}}), "baseboard.error.degenerate"},
        {"sliver of area 0.5", board({{0, 0}, {10, 0}, {20, 0.1}}), "baseboard.error.degenerate"},
        {"bow tie", board({{0, 0}, {100, 100}, {100, 0}, {0, 100}}), "baseboard.error.self_intersecting"},
        {"fold back", board({{0, 0}, {100, 0}, {50, 0}, {50, 50}}), "baseboard.error.self_intersecting"},
        {"corner on another edge", board({{0, 0}, {100, 0}, {100, 100}, {50, 0}, {0, 100}}),
         "baseboard.error.self_intersecting"},
        {"corners near the largest double", board({{-1e307, -1e307}, {1e307, -1e307}, {1e307, 1e307}, {-1e307, 1e307}}),
         "baseboard.error.invalid"},
    };
    for (const auto& c : cases) {
        auto r = validate_baseboard(c.b, std::nullopt);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

TEST(ValidateBaseboard, AcceptsGoodTemplatesAndZeroMargins) {
    using T = BaseboardTemplate;
    // Values just inside the limits: two arms of 99 take 198 of the width 200. That U is also
    // wider than the square, so a template need not fit the outline.
    for (const T& t : {T{T::Rectangle{{-5, 3}, 100, 100}}, T{T::L{{0, 0}, 100, 100, 20, 99, 270}},
                       T{T::U{{0, 0}, 100, 200, 20, 99, 90}}, T{T::U{{0, 0}, 200, 100, 99, 99, 180}}}) {
        Baseboard b = board(kSquare);
        b.template_ = t;
        // Negative zero compares equal to zero, so it must not be refused as a negative margin.
        b.margin = -0.0;
        b.edge_margins = {0.0, std::nullopt, 12.5, -0.0};
        auto r = validate_baseboard(b, std::nullopt);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->baseboard->template_, t);
        EXPECT_FALSE(r->terrain);
    }
}

TEST(ValidateBaseboard, TurnsAClockwiseOutlineAndKeepsEachMarginOnItsEdge) {
    Baseboard b = board({{0, 0}, {0, 100}, {100, 100}, {100, 0}});
    b.edge_margins = {1.0, 2.0, 3.0, 4.0};  // left, top, right, bottom
    auto r = validate_baseboard(b, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->baseboard->outline, (std::vector<Point>{{100, 0}, {100, 100}, {0, 100}, {0, 0}}));
    // Edge i runs from corner i to the next. Reversing the corners reverses the first three edges
    // and leaves the closing one last, so left, top, right, bottom becomes right, top, left,
    // bottom: 3, 2, 1, 4.
    EXPECT_EQ(r->baseboard->edge_margins, (std::vector<std::optional<double>>{3.0, 2.0, 1.0, 4.0}));
}

TEST(ValidateBaseboard, RoundsCornersAndCompletesEmptyMargins) {
    auto r = validate_baseboard(board({{-2.25, 7.04}, {100.05, 0}, {50, 80}}), std::nullopt);
    ASSERT_TRUE(r);
    // Rounding is to one decimal with halves away from zero: -2.25 becomes -2.3, 7.04 becomes 7.0.
    EXPECT_EQ(r->baseboard->outline, (std::vector<Point>{{-2.3, 7.0}, {100.1, 0}, {50, 80}}));
    EXPECT_EQ(r->baseboard->edge_margins, (std::vector<std::optional<double>>(3, std::nullopt)));
}

TEST(ValidateBaseboard, RemovalIsRefusedOnlyUnderATerrain) {
    auto none = validate_baseboard(std::nullopt, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->baseboard);
    EXPECT_FALSE(none->terrain);

    auto terrain = new_terrain(0, 0, 10, 3, 3);
    ASSERT_TRUE(terrain);
    auto refused = validate_baseboard(std::nullopt, *terrain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "baseboard.error.terrain_needs_it");
}

TEST(OutlineSelfIntersects, OnlyFoldBackIsTestedBetweenNeighbours) {
    struct Case {
        const char* name;
        std::vector<Point> corners;
        bool expected;
    };
    // Neighbouring edges share a corner, so a plain touch test would refuse every outline; between
    // them just a reversal of direction counts. In the corner 0 case the closing edge, (100,0) to
    // (50,0), runs back over the edge before it, so the corner index has to wrap.
    const Case cases[] = {
        {"square", kSquare, false},
        {"triangle", {{0, 0}, {10, 0}, {0, 10}}, false},
        {"straight continuation is not a fold", {{0, 0}, {50, 0}, {100, 0}, {100, 100}}, false},
        {"fold back onto the previous edge", {{0, 0}, {100, 0}, {50, 0}, {50, 50}}, true},
        {"fold back across corner 0", {{50, 0}, {50, 50}, {0, 0}, {100, 0}}, true},
        {"proper crossing", {{0, 0}, {100, 100}, {100, 0}, {0, 100}}, true},
        {"touching corner", {{0, 0}, {100, 0}, {100, 100}, {50, 0}, {0, 100}}, true},
        {"concave but simple", {{0, 0}, {100, 0}, {100, 100}, {50, 50}, {0, 100}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(outline_self_intersects(c.corners), c.expected) << c.name;
}

Terrain grid(double ox, double oy, double cell, std::uint32_t cols, std::uint32_t rows) {
    auto t = new_terrain(ox, oy, cell, cols, rows);
    EXPECT_TRUE(t);
    Terrain terrain = std::move(t).value();
    // Height of (col, row) encodes its place, so a test can see where each one went.
    for (std::uint32_t r = 0; r < rows; ++r) {
        // The + 1 keeps the first height from being 0, the value a point gets when no old one lies
        // under it.
        for (std::uint32_t c = 0; c < cols; ++c) terrain.heights[r * cols + c] = static_cast<std::int16_t>(100 * r + c + 1);
    }
    return terrain;
}

TEST(ValidateBaseboard, RegridsTheTerrainKeepingHeightsInPlace) {
    Terrain old = grid(0, 0, 10, 11, 11);
    old.free.assign(121, 0);
    old.free[3 * 11 + 0] = 1;  // old (0, 3) lands on new (2, 3)
    // Bounds snap outward to the old grid's lines: x from -15 to 52 becomes -20 to 60, which is 9
    // columns, and y from 5 to 48 becomes 0 to 50, which is 6 rows. Old column 0 therefore becomes
    // column 2.
    auto r = validate_baseboard(board({{-15, 5}, {52, 5}, {52, 48}, {-15, 48}}), old);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->terrain);
    const Terrain& t = *r->terrain;
    EXPECT_EQ(t.origin, (Point{-20, 0}));
    EXPECT_EQ(t.cell_size, 10.0);
    EXPECT_EQ(t.cols, 9u);
    EXPECT_EQ(t.rows, 6u);
    ASSERT_EQ(t.heights.size(), 54u);
    for (std::uint32_t row = 0; row < 6; ++row) {
        EXPECT_EQ(t.heights[row * 9 + 0], 0);
        EXPECT_EQ(t.heights[row * 9 + 1], 0);
        for (std::uint32_t col = 2; col < 9; ++col) EXPECT_EQ(t.heights[row * 9 + col], 100 * row + (col - 2) + 1);
    }
    ASSERT_EQ(t.free.size(), 54u);
    EXPECT_EQ(t.free[3 * 9 + 2], 1);
    EXPECT_EQ(std::count(t.free.begin(), t.free.end(), 1), 1);
}

// A 6 x 5 window moved over an 11 x 11 grid in every direction, partly and
// wholly off it: each new point holds the old point under it (heights and
// flags), or 0 where there was none.
TEST(ValidateBaseboard, RegriddingAWindowInEveryDirectionTakesThePointsUnderIt) {
    struct Case {
        int dc, dr;
    };
    // Column and row shifts in cells. Flag (5, 5) is under the window at {3, 2}, and flag (0, 0)
    // at {0, 0} and {-2, -1}; the last three windows miss the old grid entirely.
    const Case cases[] = {{0, 0}, {3, 2}, {-2, -1}, {7, 8}, {-4, 3}, {2, -3}, {12, 0}, {0, -6}, {-6, -5}};
    Terrain old = grid(0, 0, 10, 11, 11);
    old.free.assign(121, 0);
    old.free[5 * 11 + 5] = 1;
    old.free[0] = 1;
    for (const Case& c : cases) {
        const double x = 10.0 * c.dc, y = 10.0 * c.dr;
        auto r = validate_baseboard(board({{x, y}, {x + 50, y}, {x + 50, y + 40}, {x, y + 40}}), old);
        ASSERT_TRUE(r) << r.error();
        const Terrain& t = *r->terrain;
        ASSERT_EQ(t.cols, 6u);
        ASSERT_EQ(t.rows, 5u);
        bool any_flag = false;
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 6; ++col) {
                const int oc = col + c.dc, orow = row + c.dr;
                const bool inside = oc >= 0 && oc < 11 && orow >= 0 && orow < 11;
                const std::size_t at = static_cast<std::size_t>(row * 6 + col);
                EXPECT_EQ(t.heights[at], inside ? 100 * orow + oc + 1 : 0) << c.dc << "," << c.dr << " at " << col << "," << row;
                const bool flag = inside && old.free[static_cast<std::size_t>(orow * 11 + oc)] != 0;
                any_flag = any_flag || flag;
                if (!t.free.empty()) EXPECT_EQ(t.free[at] != 0, flag) << c.dc << "," << c.dr << " at " << col << "," << row;
            }
        }
        // With no flag left in the window, the flag list must be empty instead of full of zeros.
        EXPECT_EQ(t.free.empty(), !any_flag) << c.dc << "," << c.dr;
    }
}

TEST(ValidateBaseboard, RegriddingTwiceGivesTheSameTerrain) {
    const std::vector<Point> outline{{-15, 5}, {52, 5}, {52, 48}, {-15, 48}};
    auto first = validate_baseboard(board(outline), grid(0, 0, 10, 11, 11));
    ASSERT_TRUE(first);
    // The first result already lies on the snapped grid, so a second pass must neither shift nor
    // widen it.
    auto second = validate_baseboard(board(outline), *first->terrain);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second->terrain, *first->terrain);
    EXPECT_TRUE(second->terrain->free.empty());
}

TEST(ValidateBaseboard, RegriddingRefusesATooLargeGrid) {
    // At cell size 2 this outline needs 2001 by 501 points, just over a million.
    auto r = validate_baseboard(board({{0, 0}, {4000, 0}, {4000, 1000}, {0, 1000}}), grid(0, 0, 2, 3, 3));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "terrain.error.too_large");
}

TEST(ValidateBaseboard, RegriddingAStoredTerrainWithAnOddCellSizeIsRefusedNotDividedByZero) {
    Terrain odd = grid(0, 0, 10, 3, 3);
    // Set after new_terrain has returned, so its checks do not see the 0 and regridding must test
    // the size itself before dividing by it.
    odd.cell_size = 0.0;
    auto r = validate_baseboard(board(kSquare), odd);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "terrain.error.invalid_cell_size");
}

TEST(ValidateBaseboard, RegriddingFarFromTheOldGridGivesAFlatOne) {
    // The shift is 1e11 cells, more than a 32-bit index can hold, so the overlap has to be found
    // before narrowing it. The new grid still has 100 / 10 + 1 = 11 columns.
    auto r = validate_baseboard(board({{1e12, 0}, {1e12 + 100, 0}, {1e12 + 100, 50}}), grid(0, 0, 10, 5, 5));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->terrain->cols, 11u);
    EXPECT_TRUE(std::all_of(r->terrain->heights.begin(), r->terrain->heights.end(), [](auto h) { return h == 0; }));
}

}  // namespace
}  // namespace ferrovanta::validate_test
