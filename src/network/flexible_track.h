#pragma once
// Flexible track: a chain of cubic Bézier segments in the piece's own frame,
// measured once when the shape is stored so that every later reader (path
// ranges, walks, trains, the bill of materials) uses the stored length.

#include <span>

#include "common/result.h"
#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "infra/track_instance.h"

namespace ferrovanta {

// `flex_path_length`: thirty chords per segment, segments summed in node
// order; 0 for fewer than two nodes. A missing handle stands for its node.
// Not finite when a coordinate is not, or when the sampled points overflow.
double flex_path_length(std::span<const FlexNode> nodes);

// The shape and its length, or "Invalid flexible track path" when the length
// is not finite: a stored infinity would be written as null and make the file
// and every later undo step unreadable.
Result<FlexibleData> measured_flexible_data(std::vector<FlexNode> nodes);

// Stores the shape on any piece (its kind and the node count are not checked)
// and reports the piece. "Track not found" for an unknown id.
Result<void> set_flexible_track_path(Infrastructure& infra, EventListener& listener, TrackID id,
                                     FlexibleData data);

}  // namespace ferrovanta
