/*
 * Connects the terrain to the JSON record code: each layer travels as one Base64 string, while the
 * other fields follow the record description. The codecs work on one layer at a time and cannot
 * see the grid's size, so the comparison of heights with cols × rows falls to check.
 */
#include "terrain/terrain_json.h"

#include <fmt/format.h>

#include "json/record_json.h"

namespace ferrovanta {

void TerrainHeightsText::write(JsonWriter& w, const std::vector<std::int16_t>& heights) {
    w.string(encode_heights(heights));
}

JsonResult<void> TerrainHeightsText::read(JsonIn& in, std::vector<std::int16_t>& heights) {
    auto text = in.read_string();
    if (!text) return Err(std::move(text).error());
    auto decoded = decode_heights(*text);
    // decode_heights reports only a message key; custom_error turns it into the reader's kind of
    // error. `heights` is assigned only after a successful decode.
    if (!decoded) return Err(in.custom_error(std::move(decoded).error()));
    heights = std::move(decoded).value();
    return {};
}

JsonValue TerrainHeightsText::value(const std::vector<std::int16_t>& heights) {
    return JsonValue(encode_heights(heights));
}

void TerrainFreeText::write(JsonWriter& w, const std::vector<std::uint8_t>& flags) {
    w.string(encode_free_flags(flags));
}

// No length is refused, and the padding flags of the last byte are kept, since cols and rows are
// not known here.
JsonResult<void> TerrainFreeText::read(JsonIn& in, std::vector<std::uint8_t>& flags) {
    auto text = in.read_string();
    if (!text) return Err(std::move(text).error());
    auto decoded = decode_free_flags(*text);
    if (!decoded) return Err(in.custom_error(std::move(decoded).error()));
    flags = std::move(decoded).value();
    return {};
}

JsonValue TerrainFreeText::value(const std::vector<std::uint8_t>& flags) {
    return JsonValue(encode_free_flags(flags));
}

// Tests the values, not the size: a layer of zeros means the same as an empty one, and both are
// left out.
bool TerrainFreeText::omit(const std::vector<std::uint8_t>& flags) {
    for (std::uint8_t f : flags)
        if (f != 0) return false;
    return true;
}

// Everything that indexes the grid relies on these; a stored grid that breaks
// them is refused rather than read past.
JsonResult<void> JsonDescription<Terrain>::check(JsonIn& in, const Terrain& t) {
    if (t.cols < 2) {
        return Err(in.custom_error(json_error::invalid_value(fmt::format("integer `{}`", t.cols), "cols of at least 2")));
    }
    if (t.rows < 2) {
        return Err(in.custom_error(json_error::invalid_value(fmt::format("integer `{}`", t.rows), "rows of at least 2")));
    }
    // In 64 bits, because 65'536 × 65'536 would wrap to 0 in 32 bits and match an empty heights
    // list.
    const std::uint64_t points = std::uint64_t{t.cols} * t.rows;
    if (t.heights.size() != points) {
        return Err(in.custom_error(json_error::invalid_length(
            t.heights.size(), fmt::format("{} heights for {} × {} grid points", points, t.cols, t.rows))));
    }
    return {};
}

FV_JSON_RECORD_CODEC(Terrain)

void write_terrain_json(const Terrain& t, JsonWriter& w) { json_write(w, t); }

JsonValue terrain_to_value(const std::optional<Terrain>& terrain) { return to_value(terrain); }

}  // namespace ferrovanta
