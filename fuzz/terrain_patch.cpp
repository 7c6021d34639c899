// The body of the page's terrain patch on small grids of several sizes, with
// arbitrary corner, size, heights text and flags text: nothing is read or
// written outside the grid (the sanitizers watch), a refused patch leaves the
// project as it was and takes no undo step, and an accepted one writes its
// rectangle, leaves every other point alone and never keeps an empty layer
// of flags.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "project/project.h"
#include "terrain/terrain_edit.h"

namespace ferrovanta {
namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Input: cols and rows of the grid (one byte each, 2 to 9), col, row, cols and
// rows of the patch (four bytes each, little-endian, so sums can overflow 32
// bits), a mode byte (bit 0: the grid has flags; bit 1: the patch has a free
// text), then the heights text and, after the first '|', the free text.
std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

Project& project() {
    static Project p = create_default_project();
    return p;
}

void run(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 2 + 16 + 1;
    if (size < kHeader) return;
    const std::uint32_t grid_cols = 2 + data[0] % 8;
    const std::uint32_t grid_rows = 2 + data[1] % 8;
    TerrainPatchArgs args;
    args.col = u32(data + 2);
    args.row = u32(data + 6);
    args.cols = u32(data + 10);
    args.rows = u32(data + 14);
    // Small sizes most of the time, so that patches are accepted too.
    if ((args.col | args.row | args.cols | args.rows) >> 30 == 0) {
        args.col %= 12;
        args.row %= 12;
        args.cols %= 12;
        args.rows %= 12;
    }
    const std::uint8_t mode = data[18];
    const std::string_view rest(reinterpret_cast<const char*>(data + kHeader), size - kHeader);
    const std::size_t bar = rest.find('|');
    args.heights = std::string(rest.substr(0, bar));
    if (mode & 2) args.free = bar == std::string_view::npos ? std::string() : std::string(rest.substr(bar + 1));

    Terrain grid = new_terrain(0.0, 0.0, 10.0, grid_cols, grid_rows).value();
    for (std::size_t i = 0; i < grid.heights.size(); ++i) grid.heights[i] = static_cast<std::int16_t>(i * 7 - 30);
    if (mode & 1) {
        // As a file gives it back: rounded up to whole bytes of flags.
        grid.free.assign((grid.heights.size() + 7) / 8 * 8, 0);
        grid.free[grid.heights.size() / 2] = 1;
    }

    Project& p = project();
    p.scenery.terrain = grid;
    p.undo_stack.clear();
    p.dirty = false;

    auto decoded = decode_terrain_patch(args);
    auto result = sculpt_terrain(p, args);
    const Terrain& after = *p.scenery.terrain;
    if (!result) {
        check(after == grid);
        check(p.undo_stack.empty() && !p.dirty);
        return;
    }
    check(decoded.has_value());
    check(p.undo_stack.size() == 1 && p.dirty);
    const TerrainPatch& patch = *decoded;
    check(after.cols == grid.cols && after.rows == grid.rows && after.heights.size() == grid.heights.size());
    for (std::uint32_t r = 0; r < grid.rows; ++r) {
        for (std::uint32_t c = 0; c < grid.cols; ++c) {
            const std::size_t i = std::size_t{r} * grid.cols + c;
            const bool inside = c >= patch.col && c - patch.col < patch.cols && r >= patch.row &&
                                r - patch.row < patch.rows;
            if (!inside) {
                check(after.heights[i] == grid.heights[i]);
                const bool was = i < grid.free.size() && grid.free[i] != 0;
                const bool is = i < after.free.size() && after.free[i] != 0;
                check(was == is);
                continue;
            }
            const std::size_t k = std::size_t{r - patch.row} * patch.cols + (c - patch.col);
            check(after.heights[i] == patch.heights[k]);
            if (patch.free) check((i < after.free.size() && after.free[i] != 0) == ((*patch.free)[k] != 0));
        }
    }
    check(after.free.empty() || after.any_free());
}

}  // namespace
}  // namespace ferrovanta

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ferrovanta::run(data, size);
    return 0;
}
