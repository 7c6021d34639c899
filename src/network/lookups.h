#pragma once
// Lookups the network operations share: a placed piece's catalogue definition
// and a catalogue path, each null when unknown (also without a catalogue).

#include "catalog/track_catalog.h"
#include "infra/infrastructure.h"

namespace ferrovanta::network_detail {

inline const TrackDefinition* definition_of(const Infrastructure& infra, const TrackInstance& track) {
    return infra.catalog ? infra.catalog->definition(track.definition) : nullptr;
}

inline const TrackDefinition* definition_of(const Infrastructure& infra, TrackID id) {
    const TrackInstance* track = infra.tracks.get(id);
    return track ? definition_of(infra, *track) : nullptr;
}

inline const DefinitionPath* catalog_path(const Infrastructure& infra, PathID id) {
    return infra.catalog ? infra.catalog->path(id) : nullptr;
}

inline bool path_has_end(const DefinitionPath* path, PortID port) {
    return path && (path->from_port == port || path->to_port == port);
}

}  // namespace ferrovanta::network_detail
