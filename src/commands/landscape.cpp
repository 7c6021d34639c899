/*
 * Handles the page's requests on scenery, track structures, the baseboard and the terrain by
 * passing decoded arguments to the edit functions of those areas. Each handler takes its arguments
 * as one struct, and the structs defined here come with a JsonDescription that ties JSON keys to
 * members. Edits run on the project under its lock, while the two reads copy what they need and
 * write the JSON from the copy. Replies are an id, a list of ids, the requested data or null, and
 * a refusal is the error text as a JSON string.
 */
#include "commands/landscape.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "baseboard/baseboard_edit.h"
#include "baseboard/baseboard_json.h"
#include "commands/dispatcher.h"
#include "json/writer.h"
#include "project/shared_project.h"
#include "scenery/scenery_edit.h"
#include "scenery/scenery_json.h"
#include "terrain/terrain_edit.h"

namespace ferrovanta {

namespace {

struct SceneryObjectArgs {
    SceneryObject object;
};
struct MovesArgs {
    std::vector<SceneryMove> moves;
};
// Shared by deleting objects and by setting them on the terrain, which is why its record below is
// named after the field and not after one command.
struct IdsArgs {
    std::vector<std::uint32_t> ids;
};
struct DuplicateArgs {
    std::vector<std::uint32_t> ids;
    Point offset;
};
// The altitude applies to all the listed objects; there is no value per object.
struct AltitudeArgs {
    std::vector<std::uint32_t> ids;
    double altitude = 0.0;
};
struct StructuresArgs {
    std::vector<std::uint32_t> tracks;
    std::optional<StructureKind> choice;  // absent or null: the automatic choice
};

}  // namespace

// A specialization must stand in a namespace that encloses its template, so the unnamed namespace
// is closed here and opened again after the descriptions. They also have to come before the
// registration at the end, which is where the argument structs are put to use.
template <>
struct JsonDescription<SceneryObjectArgs> {
    static constexpr auto record =
        json_record("update_scenery_object", json_field("object", &SceneryObjectArgs::object));
};
template <>
struct JsonDescription<MovesArgs> {
    static constexpr auto record = json_record("move_scenery_objects", json_field("moves", &MovesArgs::moves));
};
template <>
struct JsonDescription<IdsArgs> {
    static constexpr auto record = json_record("ids", json_field("ids", &IdsArgs::ids));
};
template <>
struct JsonDescription<DuplicateArgs> {
    static constexpr auto record = json_record("duplicate_scenery_objects",  //
                                               json_field("ids", &DuplicateArgs::ids),
                                               json_field("offset", &DuplicateArgs::offset));
};
template <>
struct JsonDescription<AltitudeArgs> {
    static constexpr auto record = json_record("set_scenery_altitude",  //
                                               json_field("ids", &AltitudeArgs::ids),
                                               json_field("altitude", &AltitudeArgs::altitude));
};
template <>
struct JsonDescription<StructuresArgs> {
    // Only choice is marked Optional, in line with its std::optional member; tracks carries no
    // such mark.
    static constexpr auto record =
        json_record("set_track_structures",  //
                    json_field("tracks", &StructuresArgs::tracks),
                    json_field("choice", &StructuresArgs::choice, JsonFieldKind::Optional));
};

namespace {

// Used by the edits that can fail but have no value to return. Edits that report no failure reply
// null directly.
Result<std::string> landscape_edit_reply(Result<void> r) {
    if (!r) return Err(json_string(r.error()));
    return std::string("null");
}

// Lends the callable a writer over a local string and returns the text as it stands, so the
// callable has to write one complete JSON value.
template <class F>
std::string written(F&& write) {
    std::string out;
    JsonWriter w(out);
    write(w);
    return out;
}

// ---------------------------------------------------------------- scenery

// The copy is taken under the lock and written after it is released.
Result<std::string> get_scenery(CommandContext&, SharedProject& shared) {
    // The lambda must return by value: a reference would let the writer below read the scenery
    // after the lock is gone.
    const Scenery scenery = shared.with([](Project& p) { return p.scenery; });
    return written([&](JsonWriter& w) { write_scenery_json(scenery, w); });
}

Result<std::string> create_scenery_object(CommandContext&, SharedProject& shared, NewSceneryObject args) {
    // The lock is a temporary that ends with this statement, so the reply is put together with the
    // project already released.
    auto id = add_scenery(*shared.lock(), args);
    if (!id) return Err(json_string(id.error()));
    return std::to_string(*id);
}

Result<std::string> update_scenery_object_command(CommandContext&, SharedProject& shared, SceneryObjectArgs args) {
    // The arguments are this handler's own copy, so the object can be moved into the edit.
    return landscape_edit_reply(update_scenery_object(*shared.lock(), std::move(args.object)));
}

Result<std::string> move_scenery_objects_command(CommandContext&, SharedProject& shared, MovesArgs args) {
    return landscape_edit_reply(move_scenery_objects(*shared.lock(), args.moves));
}

Result<std::string> delete_scenery_objects_command(CommandContext&, SharedProject& shared, IdsArgs args) {
    // No outcome is taken from the call, so the reply is null whichever ids were listed.
    delete_scenery_objects(*shared.lock(), args.ids);
    return std::string("null");
}

Result<std::string> duplicate_scenery_objects_command(CommandContext&, SharedProject& shared, DuplicateArgs args) {
    // Unlike deletion this can be refused, and on success the page needs the ids that come back:
    // 12 and 13 are sent as [12,13].
    auto ids = duplicate_scenery_objects(*shared.lock(), args.ids, args.offset);
    if (!ids) return Err(json_string(ids.error()));
    return written([&](JsonWriter& w) {
        w.begin_array();
        for (std::uint32_t id : *ids) w.u64(id);
        w.end_array();
    });
}

Result<std::string> set_scenery_altitude_command(CommandContext&, SharedProject& shared, AltitudeArgs args) {
    return landscape_edit_reply(set_scenery_altitude(*shared.lock(), args.ids, args.altitude));
}

Result<std::string> set_scenery_on_terrain_command(CommandContext&, SharedProject& shared, IdsArgs args) {
    // Takes ids and no height, in contrast to set_scenery_altitude, which is given one.
    return landscape_edit_reply(set_scenery_on_terrain(*shared.lock(), args.ids));
}

Result<std::string> set_track_structures_command(CommandContext&, SharedProject& shared, StructuresArgs args) {
    // An empty choice is passed on as it is, since it stands for the automatic one and is not an
    // error.
    set_track_structures(*shared.lock(), args.tracks, args.choice);
    return std::string("null");
}

// ---------------------------------------------------------------- baseboard

Result<std::string> get_baseboard(CommandContext&, SharedProject& shared) {
    // Copied under the lock like the scenery. A project without a baseboard gives an empty
    // optional, which goes to the writer too, so that case is not an error here.
    const std::optional<Baseboard> baseboard = shared.with([](Project& p) { return p.baseboard; });
    return written([&](JsonWriter& w) { write_baseboard_json(baseboard, w); });
}

Result<std::string> set_baseboard_command(CommandContext&, SharedProject& shared, SetBaseboardArgs args) {
    return landscape_edit_reply(set_baseboard(*shared.lock(), args.baseboard));
}

// ---------------------------------------------------------------- terrain

Result<std::string> create_terrain(CommandContext&, SharedProject& shared, CreateTerrainArgs args) {
    return landscape_edit_reply(create_terrain_body(*shared.lock(), args));
}

Result<std::string> apply_terrain_patch(CommandContext&, SharedProject& shared, TerrainPatchArgs args) {
    // The patch arrives fully decoded before the lock is taken, so the project is held for the
    // sculpting and the short reply, not for reading JSON.
    return landscape_edit_reply(sculpt_terrain(*shared.lock(), args));
}

Result<std::string> delete_terrain_command(CommandContext&, SharedProject& shared) {
    delete_terrain(*shared.lock());
    return std::string("null");
}

}  // namespace

// Handlers ending in _command call an edit function of the same name without the ending. The
// suffix keeps them apart: inside the unnamed namespace a handler with the bare name would hide
// the edit function from ordinary lookup. A handler without a third parameter belongs to a command
// without arguments.
void register_landscape_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("get_scenery", with_managed<SharedProject>(get_scenery));
    (void)dispatcher.add("create_scenery_object", with_managed<SharedProject>(create_scenery_object));
    (void)dispatcher.add("update_scenery_object", with_managed<SharedProject>(update_scenery_object_command));
    (void)dispatcher.add("move_scenery_objects", with_managed<SharedProject>(move_scenery_objects_command));
    (void)dispatcher.add("delete_scenery_objects", with_managed<SharedProject>(delete_scenery_objects_command));
    (void)dispatcher.add("duplicate_scenery_objects", with_managed<SharedProject>(duplicate_scenery_objects_command));
    (void)dispatcher.add("set_scenery_altitude", with_managed<SharedProject>(set_scenery_altitude_command));
    (void)dispatcher.add("set_scenery_on_terrain", with_managed<SharedProject>(set_scenery_on_terrain_command));
    (void)dispatcher.add("set_track_structures", with_managed<SharedProject>(set_track_structures_command));
    (void)dispatcher.add("create_terrain", with_managed<SharedProject>(create_terrain));
    (void)dispatcher.add("get_baseboard", with_managed<SharedProject>(get_baseboard));
    (void)dispatcher.add("set_baseboard", with_managed<SharedProject>(set_baseboard_command));
    (void)dispatcher.add("delete_terrain", with_managed<SharedProject>(delete_terrain_command));
    (void)dispatcher.add("apply_terrain_patch", with_managed<SharedProject>(apply_terrain_patch));
}

}  // namespace ferrovanta
