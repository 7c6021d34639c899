/*
 * Registers the block commands with the dispatcher and carries out their edits on the shared
 * project. A handler receives its arguments from JSON, enters the project through `with`, which
 * holds the lock while the lambda runs, and turns the outcome into JSON text. The edits live in
 * separate bodies that expect the lock to be held already and report plain error texts, which the
 * handlers quote as JSON. An undoable edit takes its snapshot first, changes the infrastructure,
 * tells the listener and marks the project dirty only on success. Edits that can alter the routes
 * also have routes and travels rebuilt.
 */
#include "commands/block_commands.h"

#include <optional>
#include <utility>
#include <vector>

#include "commands/dispatcher.h"
#include "json/writer.h"
#include "network/block_edit.h"
#include "network/blocks.h"
#include "network/occupancy.h"
#include "network/tracks.h"
#include "project/history.h"
#include "project/shared_project.h"
#include "supervisor/project_travels.h"
#include "supervisor/routes.h"
#include "services/services.h"

namespace ferrovanta {

namespace {

// Serves the four commands that need nothing but a block number. The ids in these argument types
// are plain integers; the handlers wrap them as BlockID or TrackID, and whether such an entity
// exists is found out only under the lock.
struct BlockIdArgs {
    std::uint32_t id = 0;
};
struct TrackIdArgs {
    std::uint32_t track_id = 0;
};
struct CreateBlockArgs {
    std::string name;
    PortReference from;
    PortReference to;
};
struct BoundaryArgs {
    std::uint32_t id = 0;
    PortReference from;
    PortReference to;
};
struct NameArgs {
    std::uint32_t id = 0;
    std::string name;
};

// Wraps the rebuild as the callback that create_block and update_block_boundaries take. It ignores
// the infrastructure it is handed because the travels belong to the project, and it holds the
// project by reference, so it must not be kept beyond the project's life.
RouteRebuild route_rebuild(Project& project) {
    return [&project](Infrastructure&) { rebuild_routes_and_travels(project); };
}

// Success is the JSON value null. An error text is quoted here, so "Block not found" reaches the
// page as a JSON string; the bodies must therefore not quote it themselves.
Result<std::string> block_edit_reply(const Result<void>& done) {
    if (!done) return Err(json_string(done.error()));
    return std::string("null");
}

// No block is an answer of null, not an error. It takes a copy of the block, so it can run once
// the lock is released.
std::string block_reply(const std::optional<Block>& block) { return block ? to_json(*block) : std::string("null"); }

}  // namespace

// The descriptions stand outside the unnamed namespace because a template can be specialized only
// in a namespace that encloses it. Each has to come before the handler that reads its type.
template <>
struct JsonDescription<BlockIdArgs> {
    static constexpr auto record = json_record("block id", json_field("id", &BlockIdArgs::id));
};
template <>
struct JsonDescription<TrackIdArgs> {
    // The page spells this key "trackId", unlike the member; renaming the member leaves the JSON
    // unchanged, renaming the key does not.
    static constexpr auto record = json_record("track id", json_field("trackId", &TrackIdArgs::track_id));
};
template <>
struct JsonDescription<CreateBlockArgs> {
    static constexpr auto record = json_record("create_block",  //
                                               json_field("name", &CreateBlockArgs::name),
                                               json_field("from", &CreateBlockArgs::from),
                                               json_field("to", &CreateBlockArgs::to));
};
template <>
struct JsonDescription<BoundaryArgs> {
    static constexpr auto record = json_record("update_block_boundaries",  //
                                               json_field("id", &BoundaryArgs::id),
                                               json_field("from", &BoundaryArgs::from),
                                               json_field("to", &BoundaryArgs::to));
};
template <>
struct JsonDescription<NameArgs> {
    static constexpr auto record = json_record("update_block_name",  //
                                               json_field("id", &NameArgs::id),
                                               json_field("name", &NameArgs::name));
};

Result<BlockID> create_block_body(Project& project, std::string name, PortReference from, PortReference to) {
    // Taken before the change, so that undo leads back to the project without the new block.
    // `listener` and `log` are dereferenced below and must be set.
    push_undo_snapshot(project, "history.add_block");
    EventListener& listener = *project.listener;
    auto id = create_block(project.infra, listener, *project.log, std::move(name), from, to, route_rebuild(project));
    // An error goes back as it came, before the dirty mark.
    if (!id) return id;
    project.dirty = true;
    return id;
}

Result<void> update_block_boundaries_body(Project& project, BlockID id, PortReference from, PortReference to) {
    push_undo_snapshot(project, "history.update_block");
    EventListener& listener = *project.listener;
    // The new ends can change which routes exist, hence the rebuild callback, as in
    // create_block_body.
    auto done = update_block_boundaries(project.infra, listener, *project.log, id, from, to, route_rebuild(project));
    if (!done) return done;
    project.dirty = true;
    return {};
}

Result<void> update_block_name_body(Project& project, BlockID id, std::string name) {
    push_undo_snapshot(project, "history.update_block_name");
    Block* block = project.infra.blocks.get(id);
    if (!block) return Err(std::string("Block not found"));
    // Renames the stored block in place, and the event follows so that listeners get the new name.
    // The ends stay as they were, so no routes are rebuilt.
    block->name = std::move(name);
    project.listener->block_updated(*block);
    project.dirty = true;
    return {};
}

Result<void> delete_block_body(Project& project, BlockID id) {
    push_undo_snapshot(project, "history.delete_block");
    Infrastructure& infra = project.infra;
    // Removal doubles as the existence check: when it fails, no event is sent and nothing below
    // runs.
    if (!infra.blocks.remove_entity(id)) return Err(std::string("Block not found"));
    EventListener& listener = *project.listener;
    listener.block_removed(id);
    // Its sensors keep the block's id, which now names no block.
    if (infra.speed_limits.blocks.erase(id) > 0) emit_speed_limits(infra, listener);
    // What is derived from the blocks is worked out again only now, after the removal, so that it
    // no longer counts the deleted block.
    compute_block_point_mode(infra, *project.log);
    rebuild_track_to_block(infra, listener);
    rebuild_routes_and_travels(project);
    project.dirty = true;
    return {};
}

Result<void> force_clear_block_body(Project& project, BlockID id) {
    const Block* block = project.infra.blocks.get(id);
    if (!block) return Err(std::string("Block not found"));
    // `train` is a copy of the reservation, so it stays valid whatever cancelling the travel does
    // to the block. A reservation held by a train without an active travel skips the cancelling
    // and is simply given back below.
    if (const std::optional<std::uint32_t> train = block->reserved_by;
        train && project.supervisor.active_travels.count(*train) != 0) {
        stop_and_cancel_travel(project, *train);
    }
    EventListener& listener = *project.listener;
    // Comes after the cancelling, so that the travel is not still active while its block is being
    // given away. The calls go by id and do not use the `block` pointer again.
    set_block_occupied(project.infra, listener, *project.log, id, false);
    set_block_reservation(project.infra, listener, *project.log, id, std::nullopt);
    return {};
}

void register_block_edit_commands(CommandDispatcher& dispatcher) {
    // ---- reads: copied under the lock, written after it
    (void)dispatcher.add("get_blocks", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        // Only the ids leave the lock, by value; the lambda's result is all that the writing below
        // needs.
        const auto ids = (*shared)->with([](Project& p) { return p.infra.blocks.sorted_ids(); });
        std::string out;
        JsonWriter w(out);
        w.begin_array();
        for (BlockID id : ids) w.u64(id.value);
        w.end_array();
        return out;
    });
    (void)dispatcher.add("get_all_blocks", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        const auto blocks = (*shared)->with([](Project& p) {
            std::vector<Block> copy;
            copy.reserve(p.infra.blocks.size());
            // sorted() yields pointers to the stored blocks, which another command could change or
            // remove once the lock is released, so each block is copied whole.
            for (const auto& [id, block] : p.infra.blocks.sorted()) copy.push_back(*block);
            return copy;
        });
        std::string out;
        JsonWriter w(out);
        w.begin_array();
        for (const Block& b : blocks) json_write(w, b);
        w.end_array();
        return out;
    });
    (void)dispatcher.add("get_block", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                     BlockIdArgs args) -> Result<std::string> {
        return block_reply(shared.with([&](Project& p) -> std::optional<Block> {
            const Block* b = p.infra.blocks.get(BlockID(args.id));
            return b ? std::optional<Block>(*b) : std::nullopt;
        }));
    }));
    (void)dispatcher.add("get_block_tracks", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                            BlockIdArgs args) -> Result<std::string> {
        auto tracks = shared.with([&](Project& p) { return block_track_path(p.infra, BlockID(args.id)); });
        // The failure comes out of the lambda as a value and is quoted only after the lock is
        // released.
        if (!tracks) return Err(json_string(tracks.error()));
        std::string out;
        JsonWriter w(out);
        w.begin_array();
        for (TrackID t : *tracks) w.u64(t.value);
        w.end_array();
        return out;
    }));
    (void)dispatcher.add("get_block_at_position",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                        TrackIdArgs args) -> Result<std::string> {
                             return block_reply(shared.with([&](Project& p) -> std::optional<Block> {
                                 const auto id = block_of_track(p.infra, TrackID(args.track_id));
                                 // Two cases end in null: the track belongs to no block, or the id
                                 // found for it names no stored block.
                                 const Block* b = id ? p.infra.blocks.get(*id) : nullptr;
                                 return b ? std::optional<Block>(*b) : std::nullopt;
                             }));
                         }));
    (void)dispatcher.add("get_all_routes", with_managed<SharedProject>([](CommandContext&, SharedProject& shared)
                                                                          -> Result<std::string> {
        // Here the JSON is built while the lock is held, because write_routes_json reads the
        // infrastructure directly and no copy is made for it.
        return shared.with([](Project& p) { return write_routes_json(p.infra); });
    }));

    // ---- edits
    (void)dispatcher.add("create_block", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                        CreateBlockArgs args) -> Result<std::string> {
        // The lambda captures `args` by reference and moves the name out, so `args.name` must not
        // be read afterwards.
        auto id = shared.with([&](Project& p) {
            return create_block_body(p, std::move(args.name), args.from, args.to);
        });
        if (!id) return Err(json_string(id.error()));
        // The digits of the id are already a valid JSON number, so no writer is needed: block 7 is
        // answered with 7.
        return std::to_string(id->value);
    }));
    (void)dispatcher.add("update_block_boundaries",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                        BoundaryArgs args) -> Result<std::string> {
                             // The lambda returns the body's Result, so the lock covers the whole
                             // edit, from the snapshot to the dirty mark, and the reply is made
                             // after it.
                             return block_edit_reply(shared.with([&](Project& p) {
                                 return update_block_boundaries_body(p,
                                                                     BlockID(args.id), args.from, args.to);
                             }));
                         }));
    (void)dispatcher.add("update_block_name", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                             NameArgs args) -> Result<std::string> {
        return block_edit_reply(
            shared.with([&](Project& p) { return update_block_name_body(p, BlockID(args.id), std::move(args.name)); }));
    }));
    (void)dispatcher.add("delete_block", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                        BlockIdArgs args) -> Result<std::string> {
        return block_edit_reply(shared.with(
            [&](Project& p) { return delete_block_body(p, BlockID(args.id)); }));
    }));
    (void)dispatcher.add("force_clear_block", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                             BlockIdArgs args) -> Result<std::string> {
        // Cancelling the travel, clearing the occupancy and giving back the reservation happen in
        // one locked step, so no other holder of the lock sees the block half freed.
        return block_edit_reply(shared.with(
            [&](Project& p) { return force_clear_block_body(p, BlockID(args.id)); }));
    }));
}

}  // namespace ferrovanta
