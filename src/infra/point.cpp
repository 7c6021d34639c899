/*
 * Writes and reads a Point as JSON through the generic record helpers. Loose coordinates are first
 * packed into a temporary Point, so they take the same form as a stored one.
 */
#include "infra/point.h"

#include "infra/record_json.h"

namespace ferrovanta {

void write_point_json(double x, double y, JsonWriter& w) { write_record(w, Point{x, y}); }

void json_write(JsonWriter& w, const Point& p) { write_record(w, p); }

JsonResult<void> json_read(JsonIn& in, Point& p) {
    // The order here sets the index given to the callback: 0 reads x, 1 reads y.
    static constexpr JsonField kFields[] = {{"x"}, {"y"}};
    static constexpr JsonRecordSpec kSpec{"struct Point", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) { return in.read(field == 0 ? p.x : p.y); });
}

JsonValue point_to_value(double x, double y) { return to_value(Point{x, y}); }

void insert_point_field(JsonValue& object, std::string_view key, double x, double y) {
    object.set(key, point_to_value(x, y));
}

Result<Point> point_from_value(const JsonValue& value) { return from_json_value<Point>(value); }

}  // namespace ferrovanta
