#include "catalog/catalog_commands.h"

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

}  // namespace ferrovanta
