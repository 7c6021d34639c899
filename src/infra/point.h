#pragma once
// The planar coordinate pair used everywhere: millimetres on the layout plan
// (x to the right, y towards the top), pixels for a window position.

namespace ferrovanta {

struct Point {
    double x = 0.0;
    double y = 0.0;

    friend constexpr bool operator==(const Point&, const Point&) = default;
};

}  // namespace ferrovanta
