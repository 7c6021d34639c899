/*
 * Gives the metadata record its JSON form from the field description kept beside the type, and
 * builds the page event from that form.
 */
#include "project/metadata.h"

#include "json/record_json.h"
#include "rolling/locomotive.h"
#include "shell/shell.h"

namespace ferrovanta {

ProjectMetadata default_project_metadata() { return ProjectMetadata{}; }

// Keys, their order and which unset values are left out follow JsonDescription<ProjectMetadata>,
// so field changes belong there.
FV_JSON_RECORD_CODEC(ProjectMetadata)

Result<ProjectMetadata> project_metadata_from_value(const JsonValue& v) { return from_json_value<ProjectMetadata>(v); }
Result<ProjectMetadata> read_project_metadata_str(std::string_view text) {
    return from_json_text<ProjectMetadata>(text);
}

std::string project_metadata_payload(const ProjectMetadata& metadata) {
    std::string payload;
    payload.reserve(128);
    JsonWriter w(payload);
    json_write(w, metadata);
    return payload;
}

Result<void> emit_project_metadata_updated(Shell& shell, ProjectMetadata metadata) {
    return shell.emit("project-metadata-updated", project_metadata_payload(metadata));
}

}  // namespace ferrovanta
