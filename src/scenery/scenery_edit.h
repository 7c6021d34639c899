#pragma once
// Editing the scenery: the checks on an object's kind, the normalisation every
// stored object goes through, and the bodies of the page's scenery commands.
// Each body takes the locked project, takes its undo step where its command
// says (the kind check alone comes before it), reports what changed through
// the project's listener and marks the project dirty on success; the title
// and the Edit menu follow after the command. Errors are the reply's text: a
// "scenery.error." key or the English not-found texts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "infra/point.h"
#include "json/record.h"
#include "scenery/scenery.h"

namespace ferrovanta {

struct Project;

// Lists of points hold at most this many, and heights stay within the altitude limit.
inline constexpr std::size_t kMaxSceneryPoints = 10000;
inline constexpr double kMaxSceneryAltitude = 10000.0;

// Nothing, or the first of "scenery.error.invalid_size", "invalid_floors",
// "invalid_roof_pitch", "invalid_density", "no_variant", "invalid_points",
// "invalid_altitude" in the kind's check order. Colours, choices and seeds
// are not looked at.
Result<void> validate_scenery_kind(const SceneryKind& kind);
// Between `minimum` and kMaxSceneryPoints points with finite x and y
// ("scenery.error.invalid_points"), then every z finite and within the
// altitude limit ("scenery.error.invalid_altitude").
Result<void> validate_scenery_points(const std::vector<SceneryPoint>& points, std::size_t minimum);

// To 0.1 mm, halves away from zero; a finite value stays finite.
double round_scenery_coordinate(double v);
// Into [0, 360) in steps of 0.01 degree: -90 gives 270, 359.996 gives 0.
double normalise_scenery_rotation(double degrees);
// Every x, y and z of a Forest, Road, Fence, River or Lake to 0.1 mm.
void round_scenery_points(SceneryKind& kind);

// ---------------------------------------------------------------- command arguments

struct NewSceneryObject {
    SceneryKind kind;
    Point position;
    double rotation = 0.0;
    double altitude = 0.0;
    std::optional<bool> on_terrain;  // absent or null: not on the terrain
};
template <>
struct JsonDescription<NewSceneryObject> {
    static constexpr auto record =
        json_record("create_scenery_object",  //
                    json_field("kind", &NewSceneryObject::kind),
                    json_field("position", &NewSceneryObject::position),
                    json_field("rotation", &NewSceneryObject::rotation),
                    json_field("altitude", &NewSceneryObject::altitude),
                    json_field("onTerrain", &NewSceneryObject::on_terrain, JsonFieldKind::Optional));
};

struct SceneryMove {
    std::uint32_t id = 0;
    Point position;
    double rotation = 0.0;
};
template <>
struct JsonDescription<SceneryMove> {
    static constexpr auto record = json_record("struct SceneryMove",  //
                                               json_field("id", &SceneryMove::id),
                                               json_field("position", &SceneryMove::position),
                                               json_field("rotation", &SceneryMove::rotation));
};
FV_JSON_RECORD(SceneryMove);

// ---------------------------------------------------------------- bodies

// The new object's id: the collection's first free id (none left: its error).
// Undo step "history.add_scenery".
Result<std::uint32_t> add_scenery(Project& project, const NewSceneryObject& object);
// Replaces the stored object of the same id whole; "history.edit_scenery".
Result<void> update_scenery_object(Project& project, SceneryObject object);
// After the undo step: "Scenery object not found", the position and altitude
// checks, then the normalised object replaces the stored one and is reported.
// Neither takes an undo step nor marks the project dirty.
Result<void> update_scenery(Project& project, SceneryObject object);
// Every move checked before any is made; "history.move_scenery".
Result<void> move_scenery_objects(Project& project, const std::vector<SceneryMove>& moves);
// Unknown ids are passed over; "history.delete_scenery".
void delete_scenery_objects(Project& project, const std::vector<std::uint32_t>& ids);
// The copies' ids in the order of `ids`; nothing is added when one fails.
// "history.add_scenery".
Result<std::vector<std::uint32_t>> duplicate_scenery_objects(Project& project, const std::vector<std::uint32_t>& ids,
                                                             Point offset);
// One step of the copying: the copy of ids[next], or "Scenery object not found".
Result<SceneryObject> duplicate_next(const Scenery& scenery, const std::vector<std::uint32_t>& ids, std::size_t next);
// Takes every object off the terrain; House, Tree and Lake get the altitude,
// the point kinds get it in every z. "history.edit_scenery".
Result<void> set_scenery_altitude(Project& project, const std::vector<std::uint32_t>& ids, double altitude);
Result<void> set_scenery_on_terrain(Project& project, const std::vector<std::uint32_t>& ids);
// Stores `choice` for every listed track, or removes their entries when it
// is none; the whole map is reported. "history.edit_structures".
void set_track_structures(Project& project, const std::vector<std::uint32_t>& tracks,
                          std::optional<StructureKind> choice);

}  // namespace ferrovanta
