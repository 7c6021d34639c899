/*
 * Turns catalogue records into JSON objects, one overload per record type. A definition carries
 * only the ids of its ports and paths, so a reader joins it to the separately written port and
 * path records through those ids.
 */
#include "catalog/catalog_json.h"

#include "json/writer.h"

namespace ferrovanta {

void json_write(JsonWriter& w, const TrackDefinition& definition) {
    w.begin_object();
    w.field_u64("id", definition.id);
    w.field_string("vendor", vendor_name(definition.vendor));
    w.field_string("reference", definition.reference);
    w.field_string("label", definition.name);
    w.field_string("track_type", track_type_name(definition.kind));
    w.key("ports");
    json_write(w, definition.ports);
    w.key("paths");
    json_write(w, definition.paths);
    w.key("scale");
    // The key is already written by now, so a piece without a scale still has a scale field.
    w.optional(definition.scale, [&](Scale s) { w.string(scale_name(s)); });
    w.key("series");
    w.optional(definition.series, [&](const std::string& s) { w.string(s); });
    w.end_object();
}

void json_write(JsonWriter& w, const DefinitionPort& port) {
    w.begin_object();
    w.field_u64("id", port.id.value);
    w.field_string("label", port.name);
    w.key("position");
    w.begin_object();
    w.field_f64("x", port.x);
    w.field_f64("y", port.y);
    w.end_object();
    // Written unreduced: end A2 of a 15° crossing goes out as 195, not -165.
    w.field_f64("rotation", port.angle);
    w.end_object();
}

void json_write(JsonWriter& w, const DefinitionPath& path) {
    w.begin_object();
    w.field_u64("id", path.id.value);
    w.field_u64("from_port", path.from_port.value);
    w.field_u64("to_port", path.to_port.value);
    w.field_f64("length", path.length);
    // An ordered map of names: byte order, a prefix before its extensions.
    w.key("required_settings");
    json_write(w, path.required_settings);
    w.end_object();
}

}  // namespace ferrovanta
