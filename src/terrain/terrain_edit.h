#pragma once
// Changing the project's terrain: merging a patch of heights and flags into the
// grid, and the bodies of the page's `create_terrain`, `apply_terrain_patch`
// and `delete_terrain`. Each checks before it takes its undo step, so a refusal
// leaves the project and its history as they were.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "baseboard/baseboard.h"
#include "common/result.h"
#include "infra/point.h"
#include "json/record.h"
#include "terrain/terrain.h"

namespace ferrovanta {

struct Project;

// A rectangle of cols × rows grid points whose first point is (col, row):
// heights row by row, and optionally one flag per point (any non-zero byte
// is flagged).
struct TerrainPatch {
    std::uint32_t col = 0;
    std::uint32_t row = 0;
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    std::vector<std::int16_t> heights;
    std::optional<std::vector<std::uint8_t>> free;
};

// "terrain.error.invalid_patch" when the rectangle is empty or leaves the grid,
// or the heights (or flags) are not one per point of it. Sums and products are
// taken in 64 bits; nothing is copied, so the check is the merge's dry run.
Result<void> check_terrain_patch(const Terrain& terrain, const TerrainPatch& patch);

// Writes the rectangle into the grid, or refuses it as check_terrain_patch does
// without changing anything. Flags, when the patch has them, are set and
// cleared inside the rectangle; a layer left without any flag becomes empty,
// and one that stays empty is not made.
Result<void> apply_patch_to_terrain(Terrain& terrain, const TerrainPatch& patch);

// ---------------------------------------------------------------- command arguments

struct TerrainPatchArgs {
    std::uint32_t col = 0;
    std::uint32_t row = 0;
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    std::string heights;              // Base64 of little-endian 16-bit heights
    std::optional<std::string> free;  // Base64 of one byte per point; absent or null keeps the flags
};
template <>
struct JsonDescription<TerrainPatchArgs> {
    static constexpr auto record = json_record("apply_terrain_patch",  //
                                               json_field("col", &TerrainPatchArgs::col),
                                               json_field("row", &TerrainPatchArgs::row),
                                               json_field("cols", &TerrainPatchArgs::cols),
                                               json_field("rows", &TerrainPatchArgs::rows),
                                               json_field("heights", &TerrainPatchArgs::heights),
                                               json_field("free", &TerrainPatchArgs::free, JsonFieldKind::Optional));
};

struct CreateTerrainArgs {
    Point origin;
    double cell_size = 0.0;
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    std::optional<Baseboard> baseboard;  // used only when the project has none
};
template <>
struct JsonDescription<CreateTerrainArgs> {
    static constexpr auto record =
        json_record("create_terrain",  //
                    json_field("origin", &CreateTerrainArgs::origin),
                    json_field("cellSize", &CreateTerrainArgs::cell_size),
                    json_field("cols", &CreateTerrainArgs::cols),
                    json_field("rows", &CreateTerrainArgs::rows),
                    json_field("baseboard", &CreateTerrainArgs::baseboard, JsonFieldKind::Optional));
};

// The texts decoded ("terrain.error.invalid_heights"), even without a terrain.
Result<TerrainPatch> decode_terrain_patch(const TerrainPatchArgs& args);

// ---------------------------------------------------------------- bodies

// Decodes, then "terrain.error.no_terrain", then the dry run; the undo step
// "history.sculpt_terrain", the merge and "scenery.terrain".
Result<void> sculpt_terrain(Project& project, const TerrainPatchArgs& args);

// The grid is checked first (new_terrain's keys). Without a baseboard in the
// project the given one is checked and stored ("terrain.error.no_baseboard"
// when none is given); with one, the given one is ignored. One undo step,
// "history.create_terrain", for both; a flat grid replaces any terrain.
Result<void> create_terrain_body(Project& project, const CreateTerrainArgs& args);

// Removes the terrain ("history.delete_terrain"); nothing at all without one.
// The baseboard stays.
void delete_terrain(Project& project);

}  // namespace ferrovanta
