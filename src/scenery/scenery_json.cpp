#include "scenery/scenery_json.h"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "infra/event_listener.h"
#include "infra/point.h"
#include "json/tagged_content.h"
#include "scenery/scenery_kind_fields.h"
#include "terrain/terrain_json.h"

namespace ferrovanta {
namespace {

JsonValue number_value(double v) { return std::isfinite(v) ? JsonValue(v) : JsonValue(nullptr); }

void write_scenery_point(JsonWriter& w, const SceneryPoint& p) {
    w.begin_object();
    w.field_f64("x", p.x);
    w.field_f64("y", p.y);
    w.field_f64("z", p.z);
    w.end_object();
}

struct TextFields {
    JsonWriter& w;
    void tag(std::string_view name) { w.field_string("type", name); }
    void number(std::string_view key, double v) { w.field_f64(key, v); }
    void integer(std::string_view key, std::uint32_t v) { w.field_u64(key, v); }
    void text(std::string_view key, const std::string& v) { w.field_string(key, v); }
    void boolean(std::string_view key, bool v) { w.field_bool(key, v); }
    void choice(std::string_view key, std::string_view name) { w.field_string(key, name); }
    void points(std::string_view key, const std::vector<SceneryPoint>& pts) {
        w.key(key);
        w.begin_array();
        for (const auto& p : pts) write_scenery_point(w, p);
        w.end_array();
    }
    void variants(std::string_view key, const std::vector<TreeVariant>& vs) {
        w.key(key);
        w.begin_array();
        for (TreeVariant v : vs) w.string(enum_name(v, kTreeVariantNames));
        w.end_array();
    }
};

struct ValueFields {
    JsonValue& v;
    void tag(std::string_view name) { v.set("type", JsonValue(name)); }
    void number(std::string_view key, double x) { v.set(key, number_value(x)); }
    void integer(std::string_view key, std::uint32_t x) { v.set(key, JsonValue(x)); }
    void text(std::string_view key, const std::string& x) { v.set(key, JsonValue(x)); }
    void boolean(std::string_view key, bool x) { v.set(key, JsonValue(x)); }
    void choice(std::string_view key, std::string_view name) { v.set(key, JsonValue(name)); }
    void points(std::string_view key, const std::vector<SceneryPoint>& pts) {
        JsonValue list = JsonValue::array();
        for (const auto& p : pts) {
            JsonValue point = JsonValue::object();
            point.set("x", number_value(p.x));
            point.set("y", number_value(p.y));
            point.set("z", number_value(p.z));
            list.push_back(std::move(point));
        }
        v.set(key, std::move(list));
    }
    void variants(std::string_view key, const std::vector<TreeVariant>& vs) {
        JsonValue list = JsonValue::array();
        for (TreeVariant t : vs) list.push_back(JsonValue(enum_name(t, kTreeVariantNames)));
        v.set(key, std::move(list));
    }
};

}  // namespace

void write_scenery_kind_json(const SceneryKind& kind, JsonWriter& w) {
    w.begin_object();
    TextFields out{w};
    detail::each_scenery_kind_field(kind, out);
    w.end_object();
}

JsonValue scenery_kind_to_value(const SceneryKind& kind) {
    JsonValue v = JsonValue::object();
    ValueFields out{v};
    detail::each_scenery_kind_field(kind, out);
    return v;
}

void write_scenery_object_json(const SceneryObject& o, JsonWriter& w) {
    w.begin_object();
    json_write_id_field(w, o.id);
    if (o.name) w.field_string("name", *o.name);
    w.key("position");
    write_point_json(o.position.x, o.position.y, w);
    w.field_f64("rotation", o.rotation);
    // -0 counts as 0; a NaN altitude is not 0 and is written (as null).
    if (o.altitude != 0.0) w.field_f64("altitude", o.altitude);
    if (o.on_terrain) w.field_bool("on_terrain", true);
    w.key("kind");
    write_scenery_kind_json(o.kind, w);
    w.end_object();
}

JsonValue scenery_object_to_value(const SceneryObject& o) {
    JsonValue v = JsonValue::object();
    v.set("id", JsonValue(o.id));
    if (o.name) v.set("name", JsonValue(*o.name));
    insert_point_field(v, "position", o.position.x, o.position.y);
    v.set("rotation", number_value(o.rotation));
    if (o.altitude != 0.0) v.set("altitude", number_value(o.altitude));
    if (o.on_terrain) v.set("on_terrain", JsonValue(true));
    v.set("kind", scenery_kind_to_value(o.kind));
    return v;
}

JsonValue structures_to_value(const std::map<TrackID, StructureKind>& structures) {
    JsonValue v = JsonValue::object();
    for (const auto& [track, kind] : structures) {
        v.set(std::to_string(track.value), JsonValue(enum_name(kind, kStructureKindNames)));
    }
    return v;
}

void write_scenery_json(const Scenery& s, JsonWriter& w) {
    w.begin_object();
    w.key("objects");
    write_entity_manager(w, s.objects, [](JsonWriter& ow, const SceneryObject& o) { write_scenery_object_json(o, ow); });
    if (s.terrain) {
        w.key("terrain");
        write_terrain_json(*s.terrain, w);
    }
    if (!s.structures.empty()) {
        w.key("structures");
        w.begin_object();
        for (const auto& [track, kind] : s.structures) {
            w.id_key(track.value);
            w.string(enum_name(kind, kStructureKindNames));
        }
        w.end_object();
    }
    w.end_object();
}

void emit_scenery_object(const Scenery& scenery, EventListener& listener, std::uint32_t id) {
    const SceneryObject* o = scenery.objects.get(id);
    listener.emit_update(fmt::format("scenery.objects.entities.{}", id),
                         o ? scenery_object_to_value(*o) : JsonValue(nullptr));
}

void emit_structures(const Scenery& scenery, EventListener& listener) {
    listener.emit_update("scenery.structures", structures_to_value(scenery.structures));
}

void emit_terrain(const Scenery& scenery, EventListener& listener) {
    listener.emit_update("scenery.terrain", terrain_to_value(scenery.terrain));
}

}  // namespace ferrovanta

// ------------------------------------------------------------------ reading

namespace ferrovanta {
namespace {

constexpr JsonField kPointFields[] = {{"x"}, {"y"}, {"z", JsonFieldKind::Defaulted}};
constexpr JsonRecordSpec kPointSpec{"struct SceneryPoint", kPointFields};

// A plain choice: "Name", or {"Name": null} / {"Name": {}}. A kind's members are
// buffered content on both routes, so the choice is judged as a value: an
// empty map stands for the unit value as well as null does, and a value of the
// wrong type is "string or map" on the text route too.
template <class Enum, std::size_t N>
JsonResult<void> read_choice(JsonIn& in, Enum& out, const std::array<std::string_view, N>& names) {
    auto value = in.read_value();
    if (!value) return Err(std::move(value).error());
    JsonIn content(*value);
    std::size_t index = 0;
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
    if (!r) return Err(in.custom_error(std::move(r).error().message));
    out = static_cast<Enum>(index);
    return {};
}

JsonResult<void> read_points(JsonIn& in, std::vector<SceneryPoint>& out) {
    out.clear();
    return in.read_array([&](JsonIn& e, std::size_t) -> JsonResult<void> {
        SceneryPoint p;
        FV_JSON_TRY(json_read(e, p));
        out.push_back(p);
        return {};
    });
}

JsonResult<void> read_variants(JsonIn& in, std::vector<TreeVariant>& out) {
    out.clear();
    return in.read_array([&](JsonIn& e, std::size_t) -> JsonResult<void> {
        TreeVariant v{};
        FV_JSON_TRY(read_choice(e, v, kTreeVariantNames));
        out.push_back(v);
        return {};
    });
}

// Fields of each variant in declared order; those with a default come last.
constexpr JsonField req(std::string_view n) { return {n}; }
constexpr JsonField def(std::string_view n) { return {n, JsonFieldKind::Defaulted}; }

constexpr JsonField kHouseFields[] = {req("width"), req("depth"), req("floors"), req("floor_height"),
                                      req("roof"), req("roof_pitch"), req("wall_color"), req("roof_color")};
constexpr JsonField kTreeFields[] = {req("variant"), req("height"), req("color"), def("seed")};
constexpr JsonField kForestFields[] = {req("outline"), req("density"), req("variants"),
                                       req("min_height"), req("max_height"), def("seed")};
constexpr JsonField kRoadFields[] = {req("points"), req("width"), def("color"),
                                     def("smooth"), def("center_line"), def("edge_lines")};
constexpr JsonField kFenceFields[] = {req("points"), req("style"), req("height"), req("post_spacing")};
constexpr JsonField kRiverFields[] = {req("points"), req("width"), req("depth"), req("color"), def("smooth")};
constexpr JsonField kLakeFields[] = {req("outline"), req("depth"), req("color"), def("smooth")};

JsonResult<void> read_f64(JsonIn& in, double& out) { return json_read(in, out); }

JsonResult<void> read_variant(JsonIn& in, std::size_t variant, SceneryKind& out) {
    switch (variant) {
        case 0: {
            SceneryKind::House k;
            static constexpr JsonRecordSpec record_spec{"struct variant SceneryKind::House", kHouseFields};
            FV_JSON_TRY(in.read_record(record_spec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
                switch (i) {
                    case 0: return read_f64(f, k.width);
                    case 1: return read_f64(f, k.depth);
                    case 2: return json_read(f, k.floors);
                    case 3: return read_f64(f, k.floor_height);
                    case 4: return read_choice(f, k.roof, kRoofShapeNames);
                    case 5: return read_f64(f, k.roof_pitch);
                    case 6: return json_read(f, k.wall_color);
                    default: return json_read(f, k.roof_color);
                }
            }));
            out.value = std::move(k);
            return {};
        }
        case 1: {
            SceneryKind::Tree k;
            static constexpr JsonRecordSpec record_spec{"struct variant SceneryKind::Tree", kTreeFields};
            FV_JSON_TRY(in.read_record(record_spec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
                switch (i) {
                    case 0: return read_choice(f, k.variant, kTreeVariantNames);
                    case 1: return read_f64(f, k.height);
                    case 2: return json_read(f, k.color);
                    default: return json_read(f, k.seed);
                }
            }));
            out.value = std::move(k);
            return {};
        }
        case 2: {
            SceneryKind::Forest k;
            static constexpr JsonRecordSpec record_spec{"struct variant SceneryKind::Forest", kForestFields};
            FV_JSON_TRY(in.read_record(record_spec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
                switch (i) {
                    case 0: return read_points(f, k.outline);
                    case 1: return read_f64(f, k.density);
                    case 2: return read_variants(f, k.variants);
                    case 3: return read_f64(f, k.min_height);
                    case 4: return read_f64(f, k.max_height);
                    default: return json_read(f, k.seed);
                }
            }));
            out.value = std::move(k);
            return {};
        }
        case 3: {
            SceneryKind::Road k;
            static constexpr JsonRecordSpec record_spec{"struct variant SceneryKind::Road", kRoadFields};
            FV_JSON_TRY(in.read_record(record_spec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
                switch (i) {
                    case 0: return read_points(f, k.points);
                    case 1: return read_f64(f, k.width);
                    case 2: return json_read(f, k.color);
                    case 3: return json_read(f, k.smooth);
                    case 4: return read_choice(f, k.center_line, kRoadLineNames);
                    default: return json_read(f, k.edge_lines);
                }
            }));
            out.value = std::move(k);
            return {};
        }
        case 4: {
            SceneryKind::Fence k;
            static constexpr JsonRecordSpec record_spec{"struct variant SceneryKind::Fence", kFenceFields};
            FV_JSON_TRY(in.read_record(record_spec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
                switch (i) {
                    case 0: return read_points(f, k.points);
                    case 1: return read_choice(f, k.style, kFenceStyleNames);
                    case 2: return read_f64(f, k.height);
                    default: return read_f64(f, k.post_spacing);
                }
            }));
            out.value = std::move(k);
            return {};
        }
        case 5: {
            SceneryKind::River k;
            static constexpr JsonRecordSpec record_spec{"struct variant SceneryKind::River", kRiverFields};
            FV_JSON_TRY(in.read_record(record_spec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
                switch (i) {
                    case 0: return read_points(f, k.points);
                    case 1: return read_f64(f, k.width);
                    case 2: return read_f64(f, k.depth);
                    case 3: return json_read(f, k.color);
                    default: return json_read(f, k.smooth);
                }
            }));
            out.value = std::move(k);
            return {};
        }
        default: {
            SceneryKind::Lake k;
            static constexpr JsonRecordSpec record_spec{"struct variant SceneryKind::Lake", kLakeFields};
            FV_JSON_TRY(in.read_record(record_spec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
                switch (i) {
                    case 0: return read_points(f, k.outline);
                    case 1: return read_f64(f, k.depth);
                    case 2: return json_read(f, k.color);
                    default: return json_read(f, k.smooth);
                }
            }));
            out.value = std::move(k);
            return {};
        }
    }
}

constexpr JsonField kObjectFields[] = {req("id"),
                                       {"name", JsonFieldKind::Defaulted},
                                       req("position"),
                                       def("rotation"),
                                       def("altitude"),
                                       def("on_terrain"),
                                       req("kind")};
constexpr JsonRecordSpec kObjectSpec{"struct SceneryObject", kObjectFields};

constexpr JsonField kSceneryFields[] = {def("objects"), def("terrain"), def("structures")};
constexpr JsonRecordSpec kScenerySpec{"struct Scenery", kSceneryFields};

}  // namespace

JsonResult<void> json_read(JsonIn& in, SceneryPoint& out) {
    SceneryPoint p;
    // Points are only ever read inside a kind's buffered content, where a point
    // array that is too long is refused by its field count on both routes.
    FV_JSON_TRY(read_content_record(in, kPointSpec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
        return read_f64(f, i == 0 ? p.x : i == 1 ? p.y : p.z);
    }));
    out = p;
    return {};
}

JsonResult<void> json_read(JsonIn& in, SceneryKind& out) {
    SceneryKind kind;
    FV_JSON_TRY(in.read_tagged("type", "internally tagged enum SceneryKind", kSceneryKindNames,
                               [&](JsonIn& c, std::size_t variant) { return read_variant(c, variant, kind); }));
    out = std::move(kind);
    return {};
}

JsonResult<void> json_read(JsonIn& in, SceneryObject& out) {
    SceneryObject o;
    FV_JSON_TRY(in.read_record(kObjectSpec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
        switch (i) {
            case 0: return json_read(f, o.id);
            case 1: return json_read(f, o.name);
            case 2: return json_read(f, o.position);
            case 3: return read_f64(f, o.rotation);
            case 4: return read_f64(f, o.altitude);
            case 5: return json_read(f, o.on_terrain);
            default: return json_read(f, o.kind);
        }
    }));
    out = std::move(o);
    return {};
}

JsonResult<void> json_read(JsonIn& in, Scenery& out) {
    Scenery s;
    FV_JSON_TRY(in.read_record(kScenerySpec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
        switch (i) {
            case 0: return json_read(f, s.objects);
            case 1: return json_read(f, s.terrain);
            default:
                s.structures.clear();
                return f.read_id_map(0xFFFFFFFFull, "u32", [&](JsonIn& e, std::uint64_t key) -> JsonResult<void> {
                    StructureKind kind{};
                    auto index = e.read_unit_enum(kStructureKindNames);
                    if (!index) return Err(std::move(index).error());
                    kind = static_cast<StructureKind>(*index);
                    s.structures.insert_or_assign(TrackID{static_cast<std::uint32_t>(key)}, kind);
                    return {};
                });
        }
    }));
    out = std::move(s);
    return {};
}

JsonResult<Scenery> read_scenery(JsonIn& in) {
    Scenery s;
    FV_JSON_TRY(json_read(in, s));
    return s;
}

Result<Scenery> scenery_from_value(const JsonValue& value) { return from_json_value<Scenery>(value); }

Result<SceneryKind> scenery_kind_from_value(const JsonValue& value) { return from_json_value<SceneryKind>(value); }

}  // namespace ferrovanta
