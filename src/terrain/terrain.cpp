/*
 * Builds flat grids after checking their size, and packs a grid's two layers into Base64 and back.
 * Heights take two bytes each, low byte first; flags take one bit each. The decoders see only the
 * text, not cols and rows, so the length of what they return follows from the text alone.
 */
#include "terrain/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/base64.h"
#include "common/rounding.h"

namespace ferrovanta {

bool Terrain::any_free() const {
    return std::any_of(free.begin(), free.end(), [](std::uint8_t f) { return f != 0; });
}

Result<Terrain> new_terrain(double origin_x, double origin_y, double cell_size, std::uint32_t cols,
                            std::uint32_t rows) {
    if (!std::isfinite(origin_x) || !std::isfinite(origin_y)) return Err("terrain.error.invalid_size");
    // NaN compares false with both bounds, so only the isfinite test stops it. Exactly 2 and
    // exactly 100 are accepted.
    if (!std::isfinite(cell_size) || cell_size < 2.0 || cell_size > 100.0) {
        return Err("terrain.error.invalid_cell_size");
    }
    if (cols < 2 || rows < 2) return Err("terrain.error.invalid_size");
    // Widened before multiplying: 65'536 × 65'536 would wrap to 0 in 32 bits and pass the limit.
    if (std::uint64_t{cols} * rows > kMaxTerrainPoints) return Err("terrain.error.too_large");
    const auto x = round_to_tenth(origin_x);
    const auto y = round_to_tenth(origin_y);
    if (!x || !y) return Err("terrain.error.invalid_size");

    Terrain t;
    t.origin = Point{*x, *y};
    t.cell_size = cell_size;
    t.cols = cols;
    t.rows = rows;
    t.heights.assign(std::size_t{cols} * rows, 0);
    return t;
}

std::string encode_heights(std::span<const std::int16_t> heights) {
    // Through a small block whose size is a multiple of three bytes, so the
    // pieces join into one Base64 text with padding only at its end, and no
    // copy of the grid's bytes is made.
    constexpr std::size_t kBlockHeights = 1536;
    std::uint8_t block[kBlockHeights * 2];
    std::string out;
    // Four characters for every three bytes, begun or full: two heights are 4 bytes, and (4 + 2) /
    // 3 * 4 = 8.
    out.reserve((heights.size() * 2 + 2) / 3 * 4);
    for (std::size_t at = 0; at < heights.size(); at += kBlockHeights) {
        const std::size_t n = std::min(kBlockHeights, heights.size() - at);
        for (std::size_t i = 0; i < n; ++i) {
            // The unsigned form carries the bit pattern of negative heights: -2 becomes 0xFFFE and
            // is stored as FE, FF. decode_heights joins them to 0xFFFE and casts back to -2.
            const auto v = static_cast<std::uint16_t>(heights[at + i]);
            block[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
            block[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        base64_encode_into(std::span<const std::uint8_t>(block, 2 * n), out);
    }
    return out;
}

Result<std::vector<std::int16_t>> decode_heights(std::string_view text) {
    auto bytes = base64_decode(text);
    if (!bytes || bytes->size() % 2 != 0) return Err("terrain.error.invalid_heights");
    std::vector<std::int16_t> heights(bytes->size() / 2);
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const auto v = static_cast<std::uint16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
        heights[i] = static_cast<std::int16_t>(v);
    }
    return heights;
}

std::string encode_free_flags(std::span<const std::uint8_t> flags) {
    // Rounded up to whole bytes: 10 flags take 2 bytes, flag 9 being bit 1 of byte 1. The six
    // spare bits stay 0, so decoding returns 16 flags with unflagged ones at the end.
    std::vector<std::uint8_t> bytes((flags.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] != 0) bytes[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    }
    return base64_encode(bytes);
}

Result<std::vector<std::uint8_t>> decode_free_flags(std::string_view text) {
    auto bytes = base64_decode(text);
    if (!bytes) return Err(std::move(bytes).error());
    std::vector<std::uint8_t> flags(bytes->size() * 8);
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = ((*bytes)[i / 8] >> (i % 8)) & 1u;
    return flags;
}

}  // namespace ferrovanta
