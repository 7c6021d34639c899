/*
 * Scenery is turned into JSON and back here, and its changes are sent to the event listener.
 * Records follow their JsonDescription, choices are written by name, and a kind is an object whose
 * "type" selects the alternative. Both the text writer and the JsonValue builder draw on the same
 * descriptions and name lists, so saved projects and emitted updates have the same shape. The emit
 * functions read the scenery as it stands, so they have to run after a change.
 */
#include "scenery/scenery_json.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "infra/event_listener.h"
#include "json/record_json.h"
#include "json/tagged_content.h"
#include "terrain/terrain_json.h"

namespace ferrovanta {

namespace {

// A plain choice: "Name", or {"Name": null} / {"Name": {}}. A kind's members are
// buffered content on both routes, so the choice is judged as a value: an
// empty map stands for the unit value as well as null does, and a value of the
// wrong type is "string or map" on the text route too.
template <class Enum, std::size_t N>
JsonResult<void> read_choice(JsonIn& in, Enum& out, const std::array<std::string_view, N>& names) {
    // The value is taken whole from `in` first, and a second reader then works on that buffered
    // value.
    auto value = in.read_value();
    if (!value) return Err(std::move(value).error());
    JsonIn content(*value);
    std::size_t index = 0;
    // The callback gets the position of the matched name and whether a payload follows. The bare
    // string has none and is done at once; {"Name": {}} passes as an empty object, {"Name": {"a":
    // 1}} is refused as a map, and other payloads must read as the unit value.
    auto r = content.read_enum(names, [&](JsonIn& e, std::size_t i, bool payload) -> JsonResult<void> {
        index = i;
        if (!payload) return {};
        if (e.peek() == JsonPeek::Object) {
            auto v = e.read_value();
            if (!v) return Err(std::move(v).error());
            if (v->as_object().empty()) return {};
            return Err(e.custom_error(json_error::invalid_type("map", "unit")));
        }
        return e.read_unit();
    });
    // The error came from the reader over the buffered value, so its message is raised again
    // through the outer reader.
    if (!r) return Err(in.custom_error(std::move(r).error().message));
    // The index becomes the enum value directly, so each name list must keep the order of its
    // enumerators. `out` is written only on success.
    out = static_cast<Enum>(index);
    return {};
}

}  // namespace

// Writing, reading and building a value share one name list per enum. Changing a name there also
// changes which saved projects can be read.
void json_write(JsonWriter& w, RoofShape v) { w.string(enum_name(v, kRoofShapeNames)); }
JsonResult<void> json_read(JsonIn& in, RoofShape& v) { return read_choice(in, v, kRoofShapeNames); }
JsonValue json_value(RoofShape v) { return JsonValue(enum_name(v, kRoofShapeNames)); }
void json_write(JsonWriter& w, TreeVariant v) { w.string(enum_name(v, kTreeVariantNames)); }
JsonResult<void> json_read(JsonIn& in, TreeVariant& v) { return read_choice(in, v, kTreeVariantNames); }
JsonValue json_value(TreeVariant v) { return JsonValue(enum_name(v, kTreeVariantNames)); }
void json_write(JsonWriter& w, RoadLine v) { w.string(enum_name(v, kRoadLineNames)); }
JsonResult<void> json_read(JsonIn& in, RoadLine& v) { return read_choice(in, v, kRoadLineNames); }
JsonValue json_value(RoadLine v) { return JsonValue(enum_name(v, kRoadLineNames)); }
void json_write(JsonWriter& w, FenceStyle v) { w.string(enum_name(v, kFenceStyleNames)); }
JsonResult<void> json_read(JsonIn& in, FenceStyle& v) { return read_choice(in, v, kFenceStyleNames); }
JsonValue json_value(FenceStyle v) { return JsonValue(enum_name(v, kFenceStyleNames)); }

void json_write(JsonWriter& w, StructureKind v) { w.string(enum_name(v, kStructureKindNames)); }
// This choice is the value type of Scenery's structures map and is read straight from the input,
// without the buffering of read_choice.
JsonResult<void> json_read(JsonIn& in, StructureKind& v) {
    auto index = in.read_unit_enum(kStructureKindNames);
    if (!index) return Err(std::move(index).error());
    v = static_cast<StructureKind>(*index);
    return {};
}
JsonValue json_value(StructureKind v) { return JsonValue(enum_name(v, kStructureKindNames)); }

// Only the writing side is generated; reading a point is written out below because it goes through
// the bounded content reader.
FV_JSON_RECORD_WRITE_CODEC(SceneryPoint)

JsonResult<void> json_read(JsonIn& in, SceneryPoint& out) {
    // The point is filled in a local and copied out at the end, so a failed read leaves `out`
    // untouched. The bound passed is the number of fields in the point's record.
    SceneryPoint p;
    FV_JSON_TRY(read_content_bounded(in, JsonDescription<SceneryPoint>::record.size,
                                     [&](JsonIn& content) { return read_described(content, p); }));
    out = p;
    return {};
}

FV_JSON_RECORD_CODEC(SceneryHouse)
FV_JSON_RECORD_CODEC(SceneryTree)
FV_JSON_RECORD_CODEC(SceneryForest)
FV_JSON_RECORD_CODEC(SceneryRoad)
FV_JSON_RECORD_CODEC(SceneryFence)
FV_JSON_RECORD_CODEC(SceneryRiver)
FV_JSON_RECORD_CODEC(SceneryLake)

void json_write(JsonWriter& w, const SceneryKind& kind) { write_tagged_described(w, "type", kSceneryKindNames, kind.value); }

// The tag "type" and the name list must be the same here as in the writer and in json_value, or a
// kind that was written could not be read back.
JsonResult<void> json_read(JsonIn& in, SceneryKind& kind) {
    return read_tagged_described(in, "type", "internally tagged enum SceneryKind", kSceneryKindNames, kind.value);
}

JsonValue json_value(const SceneryKind& kind) { return tagged_described_value("type", kSceneryKindNames, kind.value); }

// The question is passed on to the alternative that is held, so a number that is not finite inside
// it counts against the whole kind.
bool json_finite(const SceneryKind& kind) {
    return std::visit([](const auto& k) { return json_finite(k); }, kind.value);
}

FV_JSON_RECORD_CODEC(SceneryObject)
FV_JSON_RECORD_CODEC(Scenery)

void write_scenery_kind_json(const SceneryKind& kind, JsonWriter& w) { json_write(w, kind); }

JsonValue scenery_kind_to_value(const SceneryKind& kind) { return json_value(kind); }

void write_scenery_object_json(const SceneryObject& o, JsonWriter& w) { json_write(w, o); }

JsonValue scenery_object_to_value(const SceneryObject& o) { return json_value(o); }

JsonValue structures_to_value(const std::map<TrackID, StructureKind>& structures) { return to_value(structures); }

void write_scenery_json(const Scenery& s, JsonWriter& w) { json_write(w, s); }

// A missing object is sent as null under the same path, which is how a deletion is announced:
// after object 7 is removed, "scenery.objects.entities.7" carries null.
void emit_scenery_object(const Scenery& scenery, EventListener& listener, std::uint32_t id) {
    const SceneryObject* o = scenery.objects.get(id);
    listener.emit_update(fmt::format("scenery.objects.entities.{}", id),
                         o ? scenery_object_to_value(*o) : JsonValue(nullptr));
}

// The map goes out whole, so a track whose entry was erased shows up by its absence and needs no
// update of its own.
void emit_structures(const Scenery& scenery, EventListener& listener) {
    listener.emit_update("scenery.structures", structures_to_value(scenery.structures));
}

void emit_terrain(const Scenery& scenery, EventListener& listener) {
    listener.emit_update("scenery.terrain", terrain_to_value(scenery.terrain));
}

// Reading fills a fresh Scenery, so on failure the caller gets the error alone and never a
// half-read scenery.
JsonResult<Scenery> read_scenery(JsonIn& in) {
    Scenery s;
    FV_JSON_TRY(json_read(in, s));
    return s;
}

Result<Scenery> scenery_from_value(const JsonValue& value) { return from_json_value<Scenery>(value); }

Result<SceneryKind> scenery_kind_from_value(const JsonValue& value) { return from_json_value<SceneryKind>(value); }

}  // namespace ferrovanta
