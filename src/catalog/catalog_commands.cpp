/*
 * Answers catalogue queries as JSON text: the definition ids, a single record, or the whole
 * catalogue in one object. Single lookups share a helper that turns a missing record into null.
 * The full reply gathers the definitions first and walks that same list for each of its three
 * sections, so the paths and ports it holds are those the definitions refer to.
 */
#include "catalog/catalog_commands.h"

#include <fmt/format.h>

#include <unordered_set>

#include "catalog/catalog_json.h"
#include "json/writer.h"

namespace ferrovanta {

namespace {

template <class Record>
std::string record_or_null(const Record* record) {
    if (!record) return "null";
    std::string out;
    JsonWriter w(out);
    json_write(w, *record);
    return out;
}

}  // namespace

std::string get_track_definitions(const TrackCatalog& catalog) {
    std::string out;
    JsonWriter w(out);
    json_write(w, catalog.definition_ids());
    return out;
}

std::string track_definition_reply(const TrackCatalog& catalog, std::uint64_t id) {
    return record_or_null(catalog.definition(id));
}

std::string port_reply(const TrackCatalog& catalog, std::uint64_t id) {
    return record_or_null(catalog.port(PortID{id}));
}

std::string path_reply(const TrackCatalog& catalog, std::uint64_t id) {
    return record_or_null(catalog.path(PathID{id}));
}

std::string track_catalogue_reply(const TrackCatalog& catalog) {
    std::vector<const TrackDefinition*> definitions;
    for (std::uint64_t id : catalog.definition_ids()) {
        if (const TrackDefinition* definition = catalog.definition(id)) definitions.push_back(definition);
    }
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("definitions");
    w.begin_object();
    for (const TrackDefinition* definition : definitions) {
        w.id_key(definition->id);
        json_write(w, *definition);
    }
    w.end_object();
    w.key("paths");
    w.begin_object();
    for (const TrackDefinition* definition : definitions) {
        // Starts empty for each definition because the key joins both ids: path 3 used by
        // definitions 7 and 8 appears as 7_3 and 8_3, while a path listed twice in definition 7
        // appears once.
        std::unordered_set<std::uint64_t> written;
        for (PathID id : definition->paths) {
            const DefinitionPath* path = catalog.path(id);
            if (!path || !written.insert(id.value).second) continue;
            w.key(fmt::format("{}_{}", definition->id, id.value));
            json_write(w, *path);
        }
    }
    w.end_object();
    w.key("ports");
    w.begin_object();
    // Kept across all definitions, because a port's key is its own id alone and a shared port
    // would otherwise repeat that key.
    std::unordered_set<std::uint64_t> ports_written;
    for (const TrackDefinition* definition : definitions) {
        for (PortID id : definition->ports) {
            const DefinitionPort* port = catalog.port(id);
            if (!port || !ports_written.insert(id.value).second) continue;
            w.id_key(id.value);
            json_write(w, *port);
        }
    }
    w.end_object();
    w.end_object();
    return out;
}

}  // namespace ferrovanta
