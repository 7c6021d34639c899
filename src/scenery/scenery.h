#pragma once
// The scenery: placed objects, the terrain grid they stand on, and the user's
// structure choice per track. Held by the project and saved with it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "infra/ids.h"
#include "infra/point.h"
#include "json/entity_manager.h"
#include "scenery/scenery_kind.h"
#include "terrain/terrain.h"

namespace ferrovanta {

struct SceneryObject {
    std::uint32_t id = 0;
    std::optional<std::string> name;
    Point position;          // mm on the plan
    double rotation = 0.0;   // degrees
    double altitude = 0.0;   // mm; used by House, Tree and Lake, the others carry z in their points
    bool on_terrain = false; // sits on the terrain surface instead of at its own heights
    SceneryKind kind;

    friend bool operator==(const SceneryObject&, const SceneryObject&) = default;
};

struct Scenery {
    EntityManager<std::uint32_t, SceneryObject> objects;
    std::optional<Terrain> terrain;
    // A track without an entry is left to the automatic choice.
    std::map<TrackID, StructureKind> structures;

    // Nothing worth saving: the project writers then leave "scenery" out. The
    // counter plays no part.
    bool empty() const { return objects.empty() && !terrain && structures.empty(); }
};

}  // namespace ferrovanta
