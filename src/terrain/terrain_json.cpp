#include "terrain/terrain_json.h"

#include <cmath>

#include <fmt/format.h>

#include "infra/point.h"

namespace ferrovanta {

void write_terrain_json(const Terrain& t, JsonWriter& w) {
    w.begin_object();
    w.key("origin");
    write_point_json(t.origin.x, t.origin.y, w);
    w.field_f64("cell_size", t.cell_size);
    w.field_u64("cols", t.cols);
    w.field_u64("rows", t.rows);
    w.field_string("heights", encode_heights(t.heights));
    if (t.any_free()) w.field_string("free", encode_free_flags(t.free));
    w.end_object();
}

JsonValue terrain_to_value(const std::optional<Terrain>& terrain) {
    if (!terrain) return nullptr;
    const Terrain& t = *terrain;
    JsonValue v = JsonValue::object();
    insert_point_field(v, "origin", t.origin.x, t.origin.y);
    v.set("cell_size", std::isfinite(t.cell_size) ? JsonValue(t.cell_size) : JsonValue(nullptr));
    v.set("cols", JsonValue(t.cols));
    v.set("rows", JsonValue(t.rows));
    v.set("heights", JsonValue(encode_heights(t.heights)));
    if (t.any_free()) v.set("free", JsonValue(encode_free_flags(t.free)));
    return v;
}

}  // namespace ferrovanta

namespace ferrovanta {
namespace {

constexpr JsonField kTerrainFields[] = {{"origin"}, {"cell_size"}, {"cols"}, {"rows"},
                                        {"heights"}, {"free", JsonFieldKind::Defaulted}};
constexpr JsonRecordSpec kTerrainSpec{"struct Terrain", kTerrainFields};

}  // namespace

JsonResult<void> json_read(JsonIn& in, Terrain& out) {
    Terrain t;
    FV_JSON_TRY(in.read_record(kTerrainSpec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
        switch (i) {
            case 0: return json_read(f, t.origin);
            case 1: return json_read(f, t.cell_size);
            case 2: return json_read(f, t.cols);
            case 3: return json_read(f, t.rows);
            case 4: {
                auto text = f.read_string();
                if (!text) return Err(std::move(text).error());
                auto heights = decode_heights(*text);
                if (!heights) return Err(f.custom_error(std::move(heights).error()));
                t.heights = std::move(heights).value();
                return {};
            }
            default: {
                auto text = f.read_string();
                if (!text) return Err(std::move(text).error());
                auto flags = decode_free_flags(*text);
                if (!flags) return Err(f.custom_error(std::move(flags).error()));
                t.free = std::move(flags).value();
                return {};
            }
        }
    }));
    // Everything that indexes the grid relies on these; a stored grid that breaks
    // them is refused rather than read past.
    if (t.cols < 2) {
        return Err(in.custom_error(json_error::invalid_value(fmt::format("integer `{}`", t.cols), "cols of at least 2")));
    }
    if (t.rows < 2) {
        return Err(in.custom_error(json_error::invalid_value(fmt::format("integer `{}`", t.rows), "rows of at least 2")));
    }
    const std::uint64_t points = std::uint64_t{t.cols} * t.rows;
    if (t.heights.size() != points) {
        return Err(in.custom_error(json_error::invalid_length(
            t.heights.size(), fmt::format("{} heights for {} × {} grid points", points, t.cols, t.rows))));
    }
    out = std::move(t);
    return {};
}

}  // namespace ferrovanta
