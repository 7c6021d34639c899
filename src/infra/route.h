#pragma once
// A route: the way from one end of a block to one end of another block (or to
// the other end of the same block) over track that belongs to no third block,
// with the path a train follows on each piece. The network keeps them in its
// run-time route table; supervisor/routes.h builds it.

#include <cstdint>
#include <utility>
#include <vector>

#include "infra/block.h"
#include "infra/ids.h"

namespace ferrovanta {

struct BlockEnd {
    BlockID block_id;
    BlockSide side = BlockSide::Start;

    friend bool operator==(const BlockEnd&, const BlockEnd&) = default;
    friend auto operator<=>(const BlockEnd&, const BlockEnd&) = default;
};

struct Route {
    std::uint32_t id = 0;
    BlockEnd from;
    BlockEnd to;
    // The pieces between the two ends in travel order; empty when the ends
    // are joined directly.
    std::vector<std::pair<TrackID, PathID>> path;

    friend bool operator==(const Route&, const Route&) = default;
};

}  // namespace ferrovanta
