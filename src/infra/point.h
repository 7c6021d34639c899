#pragma once
// The planar coordinate pair used everywhere: millimetres on the layout plan
// (x to the right, y towards the top), pixels for a window position.

#include <string>
#include <string_view>

#include "common/result.h"
#include "json/reader.h"

namespace ferrovanta {

struct Point {
    double x = 0.0;
    double y = 0.0;

    friend constexpr bool operator==(const Point&, const Point&) = default;
};

// {"x":x,"y":y}, a non-finite coordinate as null.
void write_point_json(double x, double y, JsonWriter& w);
void json_write(JsonWriter& w, const Point& p);
// An object with "x" and "y" (both required, others skipped) or [x, y].
JsonResult<void> json_read(JsonIn& in, Point& p);

JsonValue point_to_value(double x, double y);
// Adds key: {"x", "y"} to an event value being built.
void insert_point_field(JsonValue& object, std::string_view key, double x, double y);

// A point from a parsed value (command arguments, buffered record content).
Result<Point> point_from_value(const JsonValue& value);

}  // namespace ferrovanta
