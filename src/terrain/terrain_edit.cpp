/*
 * Changes a project's terrain by patch, by creation and by removal. A patch is decoded, checked
 * against the grid and only then merged. The bodies share one order: push_undo_snapshot while the
 * project still holds its old state, then the change, then emit_terrain so that listeners get the
 * new state, and last the dirty mark.
 */
#include "terrain/terrain_edit.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "baseboard/baseboard_edit.h"
#include "common/base64.h"
#include "project/history.h"
#include "project/project.h"
#include "scenery/scenery_json.h"

namespace ferrovanta {

namespace {

constexpr const char* kInvalidPatch = "terrain.error.invalid_patch";

}  // namespace

Result<void> check_terrain_patch(const Terrain& terrain, const TerrainPatch& patch) {
    // In 32 bits a col of 4'294'967'295 plus 2 cols would wrap to 1 and seem to fit the grid.
    if (std::uint64_t{patch.col} + patch.cols > terrain.cols) return Err(kInvalidPatch);
    if (patch.cols == 0 || patch.rows == 0) return Err(kInvalidPatch);
    if (std::uint64_t{patch.row} + patch.rows > terrain.rows) return Err(kInvalidPatch);
    const std::uint64_t points = std::uint64_t{patch.cols} * patch.rows;
    if (patch.heights.size() != points) return Err(kInvalidPatch);
    if (patch.free && patch.free->size() != patch.heights.size()) return Err(kInvalidPatch);
    // The readers and new_terrain keep one height per grid point; a grid that
    // broke it would be written past, so it takes no patch.
    if (terrain.heights.size() != std::uint64_t{terrain.cols} * terrain.rows) return Err(kInvalidPatch);
    return {};
}

Result<void> apply_patch_to_terrain(Terrain& terrain, const TerrainPatch& patch) {
    // Checked before the first copy, so a refusal never leaves some rows written.
    if (auto checked = check_terrain_patch(terrain, patch); !checked) return checked;
    const std::size_t grid_cols = terrain.cols;
    const std::size_t cols = patch.cols;
    for (std::size_t r = 0; r < patch.rows; ++r) {
        // Patch rows are contiguous in the patch but lie grid_cols apart in the grid. With 10 grid
        // columns and a patch of 4 columns at col 3, row 2, its row 1 copies heights 4 to 7 to
        // grid entries 33 to 36.
        std::copy_n(patch.heights.begin() + static_cast<std::ptrdiff_t>(r * cols), cols,
                    terrain.heights.begin() + static_cast<std::ptrdiff_t>((patch.row + r) * grid_cols + patch.col));
    }
    if (!patch.free) return {};

    const std::vector<std::uint8_t>& flags = *patch.free;
    std::vector<std::uint8_t>& layer = terrain.free;
    const bool any_flag = std::any_of(flags.begin(), flags.end(), [](std::uint8_t f) { return f != 0; });
    if (layer.empty() && !any_flag) return {};
    // The loop below indexes by grid position, so an empty or short layer is first filled up with
    // unflagged entries. A layer longer than the grid keeps its length.
    if (layer.size() < terrain.heights.size()) layer.resize(terrain.heights.size(), 0);
    for (std::size_t r = 0; r < patch.rows; ++r) {
        const std::size_t from = r * cols;
        const std::size_t to = (patch.row + r) * grid_cols + patch.col;
        for (std::size_t c = 0; c < cols; ++c) layer[to + c] = flags[from + c] != 0 ? 1 : 0;
    }
    // Looks at the whole layer, not just the rectangle, so flags outside the patch keep it in
    // place.
    if (!terrain.any_free()) layer.clear();
    return {};
}

Result<TerrainPatch> decode_terrain_patch(const TerrainPatchArgs& args) {
    TerrainPatch patch;
    patch.col = args.col;
    patch.row = args.row;
    patch.cols = args.cols;
    patch.rows = args.rows;
    auto heights = decode_heights(args.heights);
    if (!heights) return Err(std::move(heights).error());
    patch.heights = std::move(heights).value();
    if (args.free) {
        // Here each point has a whole byte, unlike the stored layer with its eight flags to a
        // byte, so decode_free_flags would not fit. The length is left to check_terrain_patch.
        auto bytes = base64_decode(*args.free);
        if (!bytes) return Err("terrain.error.invalid_heights");
        for (std::uint8_t& b : *bytes) b = b != 0 ? 1 : 0;
        patch.free = std::move(bytes).value();
    }
    return patch;
}

Result<void> sculpt_terrain(Project& project, const TerrainPatchArgs& args) {
    auto patch = decode_terrain_patch(args);
    if (!patch) return Err(std::move(patch).error());
    std::optional<Terrain>& terrain = project.scenery.terrain;
    if (!terrain) return Err("terrain.error.no_terrain");
    // Run before the undo step, because the merge's own check comes after it and a refusal there
    // would leave a step for a change that never happened.
    if (auto checked = check_terrain_patch(*terrain, *patch); !checked) return checked;
    push_undo_snapshot(project, "history.sculpt_terrain");
    if (auto applied = apply_patch_to_terrain(*terrain, *patch); !applied) return applied;
    emit_terrain(project.scenery, *project.listener);
    project.dirty = true;
    return {};
}

Result<void> create_terrain_body(Project& project, const CreateTerrainArgs& args) {
    auto grid = new_terrain(args.origin.x, args.origin.y, args.cell_size, args.cols, args.rows);
    if (!grid) return Err(std::move(grid).error());
    if (!project.baseboard) {
        if (!args.baseboard) return Err("terrain.error.no_baseboard");
        // Checked without the project's terrain: a grid about to be replaced
        // by the new one is not re-gridded first.
        auto checked = validate_baseboard(args.baseboard, std::nullopt);
        if (!checked) return Err(std::move(checked).error());
        // Taken before the baseboard is stored, so one undo step takes back both the baseboard and
        // the terrain.
        push_undo_snapshot(project, "history.create_terrain");
        store_baseboard(project, std::move(checked).value());
    } else {
        push_undo_snapshot(project, "history.create_terrain");
    }
    project.scenery.terrain = std::move(grid).value();
    emit_terrain(project.scenery, *project.listener);
    project.dirty = true;
    return {};
}

void delete_terrain(Project& project) {
    // Leaves before the snapshot, so deleting nothing adds no undo step, sends no event and does
    // not mark the project dirty.
    if (!project.scenery.terrain) return;
    push_undo_snapshot(project, "history.delete_terrain");
    project.scenery.terrain.reset();
    emit_terrain(project.scenery, *project.listener);
    project.dirty = true;
}

}  // namespace ferrovanta
