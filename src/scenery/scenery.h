#pragma once
// The scenery: placed objects, the terrain grid they stand on, and the user's
// structure choice per track. Held by the project and saved with it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "infra/ids.h"
#include "infra/point.h"
#include "common/entity_manager.h"
#include "scenery/scenery_kind.h"
#include "json/record.h"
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

// "name" only when set, "altitude" only when not 0 (a NaN is written, as
// null), "on_terrain" only when true.
template <>
struct JsonDescription<SceneryObject> {
    static constexpr auto record =
        json_record("struct SceneryObject",  //
                    json_field("id", &SceneryObject::id),
                    json_field("name", &SceneryObject::name, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty),
                    json_field("position", &SceneryObject::position),
                    json_field("rotation", &SceneryObject::rotation, JsonFieldKind::Defaulted),
                    json_field("altitude", &SceneryObject::altitude, JsonFieldKind::Defaulted, JsonOmit::WhenZero),
                    json_field("on_terrain", &SceneryObject::on_terrain, JsonFieldKind::Defaulted, JsonOmit::WhenZero),
                    json_field("kind", &SceneryObject::kind))
            .read_whole();
};
FV_JSON_RECORD(SceneryObject);

struct Scenery {
    EntityManager<std::uint32_t, SceneryObject> objects;
    std::optional<Terrain> terrain;
    // A track without an entry is left to the automatic choice.
    std::map<TrackID, StructureKind> structures;

    // Nothing worth saving: the project writers then leave "scenery" out. The
    // counter plays no part.
    bool empty() const { return objects.empty() && !terrain && structures.empty(); }
};

// {"objects": {"next_id", "entities"}, "terrain"?, "structures"?}.
template <>
struct JsonDescription<Scenery> {
    static constexpr auto record =
        json_record("struct Scenery",  //
                    json_field("objects", &Scenery::objects, JsonFieldKind::Defaulted),
                    json_field("terrain", &Scenery::terrain, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty),
                    json_field("structures", &Scenery::structures, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty))
            .read_whole();
};
FV_JSON_RECORD(Scenery);

}  // namespace ferrovanta
