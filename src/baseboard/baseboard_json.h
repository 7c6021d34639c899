#pragma once
// The baseboard's JSON forms: the text form of the project file, undo snapshots
// and the `get_baseboard` reply, and the value of the "baseboard" event.

#include <optional>

#include "baseboard/baseboard.h"
#include "common/result.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace ferrovanta {

// {"outline", "template"?, "margin"?, "edge_margins"}, or null without a baseboard.
void write_baseboard_json(const std::optional<Baseboard>& baseboard, JsonWriter& w);
// {"type", "origin", ...the variant's fields}.
void write_baseboard_template_json(const BaseboardTemplate& t, JsonWriter& w);

JsonValue baseboard_to_value(const std::optional<Baseboard>& baseboard);

// Records read with json_read (baseboard.h).
// `read_baseboard`: null gives none.
JsonResult<std::optional<Baseboard>> read_baseboard(JsonIn& in);
// `baseboard_from_value`: null gives none.
Result<std::optional<Baseboard>> baseboard_from_value(const JsonValue& value);

}  // namespace ferrovanta
