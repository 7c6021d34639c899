#include "catalog/catalog_commands.h"

#include "catalog/catalog_json.h"
#include "json/command_args.h"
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

// Reads "id"; on failure the failure value is the argument error as JSON text.
Result<std::uint64_t> read_id(const CommandArgs& args) {
    auto id = command_arg_u64(args, "id");
    if (!id) {
        std::string failure;
        append_json_string(failure, invalid_args_error("id", args.command(), id.error()));
        return Err(std::move(failure));
    }
    return *id;
}

template <class Reply>
Result<std::string> reply_for_id(const CommandArgs& args, Reply reply) {
    auto id = read_id(args);
    if (!id) return Err(std::move(id).error());
    return reply(*id);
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

Result<std::string> get_track_definition(const TrackCatalog& catalog, const CommandArgs& args) {
    return reply_for_id(args, [&](std::uint64_t id) { return track_definition_reply(catalog, id); });
}

Result<std::string> get_port(const TrackCatalog& catalog, const CommandArgs& args) {
    return reply_for_id(args, [&](std::uint64_t id) { return port_reply(catalog, id); });
}

Result<std::string> get_path(const TrackCatalog& catalog, const CommandArgs& args) {
    return reply_for_id(args, [&](std::uint64_t id) { return path_reply(catalog, id); });
}

}  // namespace ferrovanta
