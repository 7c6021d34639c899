/*
 * Converts a baseboard and its outline template to and from JSON, as streamed text and as a
 * JsonValue. The template is a variant whose held shape is named by a "type" tag, while the
 * optional baseboard goes through the shared optional and record handling.
 */
#include "baseboard/baseboard_json.h"

#include <array>

#include "json/record_json.h"

namespace ferrovanta {

namespace {
// The text writer, the reader and the value form all use this one table, so a tag is spelled the
// same in all three.
constexpr std::array<std::string_view, 3> kTemplateNames{"Rectangle", "L", "U"};
}  // namespace

FV_JSON_RECORD_CODEC(BaseboardRectangle)
FV_JSON_RECORD_CODEC(BaseboardL)
FV_JSON_RECORD_CODEC(BaseboardU)
FV_JSON_RECORD_CODEC(Baseboard)

void json_write(JsonWriter& w, const BaseboardTemplate& t) { write_tagged_described(w, "type", kTemplateNames, t.shape); }

JsonResult<void> json_read(JsonIn& in, BaseboardTemplate& t) {
    return read_tagged_described(in, "type", "internally tagged enum BaseboardTemplate", kTemplateNames, t.shape);
}

JsonValue json_value(const BaseboardTemplate& t) { return tagged_described_value("type", kTemplateNames, t.shape); }

bool json_finite(const BaseboardTemplate& t) {
    // The visit resolves to the json_finite overload of the shape currently held.
    return std::visit([](const auto& shape) { return json_finite(shape); }, t.shape);
}

void write_baseboard_template_json(const BaseboardTemplate& t, JsonWriter& w) { json_write(w, t); }

void write_baseboard_json(const std::optional<Baseboard>& baseboard, JsonWriter& w) { json_write(w, baseboard); }

JsonValue baseboard_to_value(const std::optional<Baseboard>& baseboard) { return to_value(baseboard); }

JsonResult<std::optional<Baseboard>> read_baseboard(JsonIn& in) {
    std::optional<Baseboard> b;
    FV_JSON_TRY(json_read(in, b));
    return b;
}

Result<std::optional<Baseboard>> baseboard_from_value(const JsonValue& value) {
    return from_json_value<std::optional<Baseboard>>(value);
}

}  // namespace ferrovanta
