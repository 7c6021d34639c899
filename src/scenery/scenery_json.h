#pragma once
// The scenery's JSON forms: the text form (project file, undo snapshots, the
// `get_scenery` reply) and the values of its "project-update" events.

#include <cstdint>
#include <map>

#include "common/result.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "scenery/scenery.h"

namespace ferrovanta {

class EventListener;

// {"objects": {"next_id", "entities"}, "terrain"?, "structures"?}.
void write_scenery_json(const Scenery& scenery, JsonWriter& w);
// {"id", "name"?, "position", "rotation", "altitude"?, "on_terrain"?, "kind"}.
void write_scenery_object_json(const SceneryObject& object, JsonWriter& w);
// {"type", ...every field of the variant in declared order}.
void write_scenery_kind_json(const SceneryKind& kind, JsonWriter& w);

JsonValue scenery_object_to_value(const SceneryObject& object);
JsonValue scenery_kind_to_value(const SceneryKind& kind);
// The whole map, track ids as decimal member names.
JsonValue structures_to_value(const std::map<TrackID, StructureKind>& structures);

// "scenery.objects.entities.<id>" with the object's value, or null when no object has the id.
void emit_scenery_object(const Scenery& scenery, EventListener& listener, std::uint32_t id);
// "scenery.structures" with the whole map.
void emit_structures(const Scenery& scenery, EventListener& listener);
// "scenery.terrain" with the terrain's value, or null.
void emit_terrain(const Scenery& scenery, EventListener& listener);

// The records are read with json_read (scenery.h, scenery_kind.h), on both
// routes: values are taken as stored, nothing is rounded or range-checked
// beyond the JSON shapes, the Base64 texts of the terrain and the grid's size.

// `read_scenery`: the text route, the reader standing before the value.
JsonResult<Scenery> read_scenery(JsonIn& in);
// `scenery_from_value`: a value parsed beforehand (project files).
Result<Scenery> scenery_from_value(const JsonValue& value);
// `scenery_kind_from_value`: the `kind` argument of the scenery commands.
Result<SceneryKind> scenery_kind_from_value(const JsonValue& value);

}  // namespace ferrovanta
