#pragma once
// The ways of many blocks for the network's rebuilds, each searched once.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "infra/infrastructure.h"
#include "network/tracks.h"

namespace ferrovanta {

// block_track_path and block_direction_on_path (network/tracks.h) for many
// blocks at once, each block's way searched once: for the rebuilds, which ask
// about every block and sensor while the network stands still. Valid only
// while the blocks, pieces and joints are unchanged.
class BlockPaths {
public:
    explicit BlockPaths(const Infrastructure& infra) : infra_(infra) {}
    // As block_track_path and block_direction_on_path.
    const Result<std::vector<TrackID>>& track_path(BlockID block);
    std::optional<double> direction_on_path(BlockID block, TrackID track, PathID path);

private:
    struct Entry {
        Result<std::vector<TrackPathPair>> pairs = Err(std::string());
        Result<std::vector<TrackID>> tracks = Err(std::string());
    };
    Entry& entry(BlockID block);

    const Infrastructure& infra_;
    std::unordered_map<BlockID, Entry> entries_;
};

}  // namespace ferrovanta
