#pragma once
// Placing a catalogue piece on the layout: the new track with its first path
// set, its first curve when it is flexible track, and one motor per actuator
// name its paths need. Nothing here snaps, checks overlaps or joins: the page
// decides where a piece goes. Called with the project lock held.

#include <string>
#include <string_view>
#include <vector>

#include "catalog/track_catalog.h"
#include "common/result.h"
#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "infra/point.h"
#include "infra/track_instance.h"
#include "infra/vendor.h"

namespace ferrovanta {

// The definition a new piece is made from: "Definition not found: <vendor>
// reference <reference>" for a (vendor, reference) the catalogue lacks (the
// reference matched byte for byte), "Definition has no paths" for a piece
// nothing can run on. Callers that must not change anything on a refusal ask
// this first.
Result<const TrackDefinition*> placeable_definition(const Infrastructure& infra, Vendor vendor,
                                                    std::string_view reference);

// `actuator_names_of_paths`: every name the listed paths' required settings
// use, once each, in byte order; paths the catalogue does not know are skipped.
std::vector<std::string> actuator_names_of_paths(const std::vector<PathID>& paths,
                                                 const TrackCatalog::PathMap& catalog_paths);

// A flexible piece's first curve: a straight Bézier from its first port to its
// second, handles at the thirds, in the piece's own frame; none when the
// definition lacks two known ports.
std::optional<FlexibleData> initial_flexible_data(const TrackCatalog& catalog, const TrackDefinition& definition);

// `create_track_instance`: the new track (reported with `track_updated`),
// then its motors in name order (each reported with `actuator_updated`), all
// "Binary", without address and at "Straight". A refusal consumes no id and
// reports nothing.
Result<TrackID> create_track_instance(Infrastructure& infra, EventListener& listener, Vendor vendor,
                                      std::string_view reference, Point position, double rotation_deg);

}  // namespace ferrovanta
