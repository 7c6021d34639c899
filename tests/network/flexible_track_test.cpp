// Measuring flexible track: thirty chords per Bézier segment, a missing
// handle standing for its node, and shapes whose length would not be finite
// refused before they are stored.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "network/flexible_track.h"

namespace ferrovanta::flexible_track_test {
namespace {

FlexNode node(double x, double y, std::optional<Point> left = std::nullopt,
              std::optional<Point> right = std::nullopt) {
    return FlexNode{Point{x, y}, left, right};
}

TEST(FlexibleTrack, LengthsToAThousandthOfAMillimetre) {
    struct Case {
        std::string name;
        std::vector<FlexNode> nodes;
        double length;
    };
    const std::vector<Case> cases = {
        {"a straight with handles at the thirds",
         {node(0, 0, std::nullopt, Point{100, 0}), node(300, 0, Point{200, 0})}, 300.0},
        {"a straight without handles", {node(0, 0), node(300, 0)}, 300.0},
        // The arc itself is 157.102 long: chords measure slightly less.
        {"a quarter circle of radius 100",
         {node(100, 0, std::nullopt, Point{100, 55.228475}), node(0, 100, Point{55.228475, 100})}, 157.084},
        {"two segments add up", {node(0, 0), node(300, 0), node(300, 400)}, 700.0},
        {"one node", {node(5, 5)}, 0.0},
        {"no node", {}, 0.0},
        {"coinciding nodes and handles", {node(1, 1, Point{1, 1}, Point{1, 1}), node(1, 1, Point{1, 1})}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(flex_path_length(c.nodes), c.length, 0.0005);
    }
}

TEST(FlexibleTrack, ShapesWithoutAFiniteLengthAreRefused) {
    const double big = std::numeric_limits<double>::max();
    const std::vector<std::vector<FlexNode>> refused = {
        {node(-big, 0), node(big, 0)},
        {node(0, 0, std::nullopt, Point{big, big}), node(0, 0, Point{-big, -big})},
        // A lone node measures 0, but its coordinate would be written as null.
        {node(std::numeric_limits<double>::infinity(), 0)},
        {node(0, 0, Point{std::numeric_limits<double>::quiet_NaN(), 0})},
    };
    for (const auto& nodes : refused) {
        auto data = measured_flexible_data(nodes);
        ASSERT_FALSE(data);
        EXPECT_EQ(data.error(), "Invalid flexible track path");
    }
    auto fine = measured_flexible_data({node(0, 0), node(0, 400)});
    ASSERT_TRUE(fine);
    EXPECT_NEAR(fine->length, 400.0, 1e-9);
    EXPECT_EQ(fine->path.size(), 2u);
}

}  // namespace
}  // namespace ferrovanta::flexible_track_test
