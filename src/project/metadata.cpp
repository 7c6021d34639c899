/*
 * Turns the project's metadata record into compact JSON and back, and announces it to the page.
 * Writer and reader are spelled out key by key, so a new field needs a line in the writer, an
 * entry in the reader's table and a case in its switch. The event payload is whatever the writer
 * produces.
 */
#include "project/metadata.h"

#include "rolling/locomotive.h"
#include "shell/shell.h"

namespace ferrovanta {

ProjectMetadata default_project_metadata() { return ProjectMetadata{}; }

void json_write(JsonWriter& w, const ProjectMetadata& m) {
    w.begin_object();
    w.field_string("id", m.id);
    w.field_string("name", m.name);
    w.key("scale");
    w.string(scale_name(m.scale));
    w.key("unit");
    json_write(w, m.unit);
    w.key("speed_unit");
    json_write(w, m.speed_unit);
    // An unset number leaves its key out entirely, while a set 0 is still written, so the two stay
    // distinct when read back.
    const auto optional_number = [&](std::string_view key, const std::optional<double>& v) {
        if (v) w.field_f64(key, *v);
    };
    optional_number("auto_speed", m.auto_speed);
    optional_number("diverging_speed", m.diverging_speed);
    optional_number("max_grade", m.max_grade);
    optional_number("max_grade_change", m.max_grade_change);
    optional_number("min_flex_radius", m.min_flex_radius);
    w.key("last_saved");
    if (m.last_saved) w.u64(*m.last_saved);
    else w.null();
    w.field_string("version", m.version);
    w.end_object();
}

JsonResult<void> json_read(JsonIn& in, ProjectMetadata& out) {
    // The position here is the number the switch below receives: "scale" is the third entry and so
    // case 2. Inserting or moving an entry means renumbering the cases.
    static constexpr JsonField kFields[] = {
        {"id"},
        {"name"},
        {"scale"},
        {"unit"},
        {"speed_unit", JsonFieldKind::Defaulted},
        {"auto_speed", JsonFieldKind::Defaulted},
        {"diverging_speed", JsonFieldKind::Defaulted},
        {"max_grade", JsonFieldKind::Defaulted},
        {"max_grade_change", JsonFieldKind::Defaulted},
        {"min_flex_radius", JsonFieldKind::Defaulted},
        {"last_saved", JsonFieldKind::Defaulted},
        {"version", JsonFieldKind::Defaulted},
    };
    static constexpr JsonRecordSpec kSpec{"struct ProjectMetadata", kFields};
    // Filled apart from `out`, which therefore keeps its old value when any field fails. Defaulted
    // fields that are absent keep the struct's initial values, such as Percent for speed_unit.
    ProjectMetadata m;
    auto r = in.read_record(kSpec, [&](JsonIn& f, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return f.read(m.id);
            case 1: return f.read(m.name);
            case 2: return f.read(m.scale);
            case 3: return f.read(m.unit);
            case 4: return f.read(m.speed_unit);
            case 5: return f.read(m.auto_speed);
            case 6: return f.read(m.diverging_speed);
            case 7: return f.read(m.max_grade);
            case 8: return f.read(m.max_grade_change);
            case 9: return f.read(m.min_flex_radius);
            case 10: return f.read(m.last_saved);
            // Entry 11, the last one; an entry added after it needs its own case or it would land
            // in the version.
            default: return f.read(m.version);
        }
    });
    if (!r) return r;
    out = std::move(m);
    return {};
}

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
