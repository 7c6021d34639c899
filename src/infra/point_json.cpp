/*
 * Gives Point its JSON codec and routes loose x, y pairs through a temporary Point, so both share
 * the layout set by the record description.
 */
#include "infra/point.h"

#include "json/record_json.h"

namespace ferrovanta {

FV_JSON_RECORD_CODEC(Point)

void write_point_json(double x, double y, JsonWriter& w) { json_write(w, Point{x, y}); }

JsonValue point_to_value(double x, double y) { return json_value(Point{x, y}); }

void insert_point_field(JsonValue& object, std::string_view key, double x, double y) {
    object.set(key, point_to_value(x, y));
}

Result<Point> point_from_value(const JsonValue& value) { return from_json_value<Point>(value); }

}  // namespace ferrovanta
