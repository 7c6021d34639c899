#pragma once
// The planar coordinate pair used everywhere: millimetres on the layout plan
// (x to the right, y towards the top), pixels for a window position.

#include <string>
#include <string_view>

#include "common/result.h"
#include "json/record.h"

namespace ferrovanta {

struct Point {
    double x = 0.0;
    double y = 0.0;

    friend constexpr bool operator==(const Point&, const Point&) = default;
};

// {"x":x,"y":y}, a non-finite coordinate as null; read from an object with
// "x" and "y" (both required, others skipped) or from [x, y].
template <>
struct JsonDescription<Point> {
    static constexpr auto record = json_record("struct Point",  //
                                               json_field("x", &Point::x), json_field("y", &Point::y));
};
FV_JSON_RECORD(Point);

void write_point_json(double x, double y, JsonWriter& w);

JsonValue point_to_value(double x, double y);
// Adds key: {"x", "y"} to an event value being built.
void insert_point_field(JsonValue& object, std::string_view key, double x, double y);

// A point from a parsed value (command arguments, buffered record content).
Result<Point> point_from_value(const JsonValue& value);

}  // namespace ferrovanta
