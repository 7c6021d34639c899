#pragma once
// The terrain's JSON forms: the text form inside the scenery's "terrain" key and
// the value of the "scenery.terrain" event.

#include <optional>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "terrain/terrain.h"

namespace ferrovanta {

// {"origin", "cell_size", "cols", "rows", "heights", "free"}; "free" only when a flag is set.
void write_terrain_json(const Terrain& terrain, JsonWriter& w);
// The same members as a value; null when there is no terrain.
JsonValue terrain_to_value(const std::optional<Terrain>& terrain);

// Read with json_read (terrain.h).

}  // namespace ferrovanta
