#pragma once
// Replies of the five read-only catalogue commands. They change nothing: no
// undo step, no dirty mark, no event.
//
// The wrappers (commands/catalog.cpp) lock the project, copy the catalogue
// handle (a copy shares the records, so it costs a reference count), release
// the lock, read the "id" argument and then build the reply here, so the reply
// is written without the lock held.

#include <cstdint>
#include <string>

#include "catalog/track_catalog.h"

namespace ferrovanta {

// get_track_definitions: every definition id as a JSON array, ascending.
std::string get_track_definitions(const TrackCatalog& catalog);

// get_track_definition, get_port, get_path for an id already read: the
// record's compact JSON, or "null" for an id the catalogue does not have.
std::string track_definition_reply(const TrackCatalog& catalog, std::uint64_t id);
std::string port_reply(const TrackCatalog& catalog, std::uint64_t id);
std::string path_reply(const TrackCatalog& catalog, std::uint64_t id);

// get_track_catalogue: the whole catalogue in one reply, as the page keeps it:
// {"definitions": {id: definition}, "paths": {"definition_path": path},
// "ports": {id: port}}. Definitions ascending by id; paths and ports in the
// order their definitions name them, each key once, ids the catalogue does
// not have left out. The same records as get_track_definition, get_path and
// get_port give one by one.
std::string track_catalogue_reply(const TrackCatalog& catalog);

}  // namespace ferrovanta
