#pragma once
// JSON forms of the catalogue records, as the page receives them.

#include "catalog/track_catalog.h"

namespace ferrovanta {

class JsonWriter;

// {"id","vendor","reference","label","track_type","ports","paths","scale","series"}
void json_write(JsonWriter& w, const TrackDefinition& definition);
// {"id","label","position":{"x","y"},"rotation"}
void json_write(JsonWriter& w, const DefinitionPort& port);
// {"id","from_port","to_port","length","required_settings"}; settings by name.
void json_write(JsonWriter& w, const DefinitionPath& path);

}  // namespace ferrovanta
