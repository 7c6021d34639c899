#pragma once
// Planning a travel: the cheapest chain of routes from the block a train
// stands in to a block end, or the message that says why there is none. Cost
// is the distance driven in mm; a train may cross a block, and turn back
// inside an intermediate block it fits in for twice the block's length.
// Read-only; run with the project lock held.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/result.h"
#include "i18n/i18n_message.h"
#include "infra/infrastructure.h"
#include "network/tracks.h"
#include "rolling/train.h"
#include "supervisor/routes.h"
#include "supervisor/travel_records.h"

namespace ferrovanta {

struct RouteSearchOptions {
    std::optional<double> train_length;  // mm the train needs in a block
    std::optional<std::uint32_t> train_id;
    std::unordered_set<TrackID> locked_tracks;  // no route may use them
    PreferredPaths footprint_paths;            // the path the train stands on, per track
};

// Block lengths of one search, infinite for a block whose stretches cannot
// be found.
using BlockLengthCache = std::unordered_map<BlockID, double>;

// `cached_block_length`: the sum of the block's stretches in real mm, looked
// up once per block and kept in `cache`.
double cached_block_length(BlockLengthCache& cache, const Infrastructure& infra, BlockID block);

// `find_route_sequence`: a Travel with `routes`, `from` and `to` set (id 0,
// no request, no times), or a message keyed "travel.error.target_occupied",
// "travel.error.target_reserved", "travel.error.wrong_side",
// "travel.error.no_reachable_blocks" or "travel.error.no_path", each with the
// params "from_block", "from_side", "wrong_side_blocks", "occupied_blocks",
// "reachable_blocks" and "loco". Routes are tried in `routes`' order, so of
// chains of equal cost the one met first wins. `trains` (optional) name the
// occupant of a blocked target. Block lengths are kept in `lengths` when
// given, so that searches over one unchanged network share them.
Result<Travel, I18nMessage> find_route_sequence(BlockID start, std::optional<BlockSide> exit_side, BlockID target,
                                                std::optional<BlockSide> target_side, const Infrastructure& infra,
                                                const RouteList& routes, const RouteSearchOptions& options,
                                                bool respect_occupancy, const TrainManager* trains,
                                                BlockLengthCache* lengths = nullptr);

}  // namespace ferrovanta
