#pragma once
// The terrain: a regular grid of ground heights (tenths of a millimetre) with a
// layer of per-point flags that only the page interprets.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "infra/point.h"
#include "json/record.h"

namespace ferrovanta {

struct Terrain {
    Point origin;  // grid point (0, 0) on the plan, mm
    double cell_size = 0.0;  // spacing of the grid points in x and y, mm
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    std::vector<std::int16_t> heights;  // row by row: (col, row) is at row × cols + col
    // One 0/1 entry per grid point, or empty when nothing is flagged. A layer read
    // back from its bit-packed form may be a few entries longer or, from a short
    // text, shorter: entries past its end count as not flagged.
    std::vector<std::uint8_t> free;

    friend bool operator==(const Terrain&, const Terrain&) = default;

    bool any_free() const;
};

inline constexpr std::uint64_t kMaxTerrainPoints = 1'000'000;

// The heights as their Base64 text ("terrain.error.invalid_heights" when it
// cannot be decoded), and the flags likewise, left out while none is set.
struct TerrainHeightsText {
    static void write(JsonWriter& w, const std::vector<std::int16_t>& heights);
    static JsonResult<void> read(JsonIn& in, std::vector<std::int16_t>& heights);
    static JsonValue value(const std::vector<std::int16_t>& heights);
};
struct TerrainFreeText {
    static void write(JsonWriter& w, const std::vector<std::uint8_t>& flags);
    static JsonResult<void> read(JsonIn& in, std::vector<std::uint8_t>& flags);
    static JsonValue value(const std::vector<std::uint8_t>& flags);
    static bool omit(const std::vector<std::uint8_t>& flags);
};

// {"origin", "cell_size", "cols", "rows", "heights", "free"}. A grid that could
// not be indexed is refused when read: fewer than 2 points along x or y, or a
// heights list that is not cols × rows long.
template <>
struct JsonDescription<Terrain> {
    static constexpr auto record =
        json_record("struct Terrain",  //
                    json_field("origin", &Terrain::origin),
                    json_field("cell_size", &Terrain::cell_size),
                    json_field("cols", &Terrain::cols),
                    json_field("rows", &Terrain::rows),
                    json_field("heights", &Terrain::heights, JsonCodec<TerrainHeightsText>{}),
                    json_field("free", &Terrain::free, JsonFieldKind::Defaulted, JsonCodec<TerrainFreeText>{}))
            .read_whole();
    static JsonResult<void> check(JsonIn& in, const Terrain& t);
};
FV_JSON_RECORD(Terrain);

// A flat grid, or one of "terrain.error.invalid_size", "terrain.error.invalid_cell_size",
// "terrain.error.too_large". The origin is rounded to 0.1 mm.
Result<Terrain> new_terrain(double origin_x, double origin_y, double cell_size, std::uint32_t cols,
                            std::uint32_t rows);

// Base64 of the heights as little-endian 16-bit values.
std::string encode_heights(std::span<const std::int16_t> heights);
// The inverse; "terrain.error.invalid_heights" for text that is not Base64 or an odd byte count.
Result<std::vector<std::int16_t>> decode_heights(std::string_view text);

// Base64 of the flags packed eight to a byte, least significant bit first.
std::string encode_free_flags(std::span<const std::uint8_t> flags);
// The inverse: eight flags per decoded byte; the error is the Base64 decoder's own text.
Result<std::vector<std::uint8_t>> decode_free_flags(std::string_view text);

}  // namespace ferrovanta
