#pragma once
// Bodies of the four read-only catalogue commands. They change nothing: no
// undo step, no dirty mark, no event.
//
// A wrapper locks the project, copies the catalogue handle (a copy shares the
// records, so it costs a reference count), releases the lock and then calls
// the body, so the reply is written without the lock held.
//
// Results follow the command table: the reply's JSON text, or the failure
// value's JSON text (the argument error, a JSON string).

#include <cstdint>
#include <string>

#include "catalog/track_catalog.h"
#include "common/result.h"

namespace ferrovanta {

class CommandArgs;

// get_track_definitions: every definition id as a JSON array, ascending.
std::string get_track_definitions(const TrackCatalog& catalog);

// get_track_definition, get_port, get_path: argument "id" (unsigned 64-bit).
// A well-formed id that is not in the catalogue replies null.
Result<std::string> get_track_definition(const TrackCatalog& catalog, const CommandArgs& args);
Result<std::string> get_port(const TrackCatalog& catalog, const CommandArgs& args);
Result<std::string> get_path(const TrackCatalog& catalog, const CommandArgs& args);

// The replies for an id already read: the record's JSON or "null".
std::string track_definition_reply(const TrackCatalog& catalog, std::uint64_t id);
std::string port_reply(const TrackCatalog& catalog, std::uint64_t id);
std::string path_reply(const TrackCatalog& catalog, std::uint64_t id);

}  // namespace ferrovanta
