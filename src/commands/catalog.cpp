/*
 * Answers reads of the track catalogue. A command fetches the shared project, takes a handle to
 * the catalogue under the lock and builds its reply from that handle after the lock is released.
 * The three lookups by id share one wrapper, by_id.
 */
#include "commands/catalog.h"

#include <cstdint>
#include <memory>

#include "catalog/catalog_commands.h"
#include "commands/dispatcher.h"
#include "project/shared_project.h"

namespace ferrovanta {

namespace {

// The catalogue handle shares its records, so copying it under the lock costs
// a reference count and the reply is written without the lock.
std::shared_ptr<const TrackCatalog> copy_catalog(SharedProject& shared) {
    auto catalog = shared.with([](Project& p) { return p.infra.catalog; });
    // A project without a catalogue yields an empty one, so the result is never null and callers
    // dereference it unchecked.
    if (!catalog) catalog = std::make_shared<const TrackCatalog>();
    return catalog;
}

template <class Reply>
CommandBody by_id(Reply reply) {
    return [reply](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto id = ctx.arg<std::uint64_t>("id");
        if (!id) return Err(id.error());
        // The temporary handle lives until the end of this full expression, so the catalogue stays
        // alive while the reply is built, even if the project drops its own handle meanwhile.
        return reply(*copy_catalog(**shared), *id);
    };
}

}  // namespace

void register_catalog_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("get_track_definitions", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        return get_track_definitions(*copy_catalog(**shared));
    });
    (void)dispatcher.add("get_track_definition", by_id(track_definition_reply));
    (void)dispatcher.add("get_port", by_id(port_reply));
    (void)dispatcher.add("get_path", by_id(path_reply));
    (void)dispatcher.add("get_track_catalogue", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        return track_catalogue_reply(*copy_catalog(**shared));
    });
}

}  // namespace ferrovanta
