#pragma once
// The project's metadata record, its JSON form and the page event that
// announces a change of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "infra/vendor.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"
#include "project/modes.h"

namespace ferrovanta {

class Shell;

// Every file this program writes carries this version.
inline constexpr std::string_view kProjectFormatVersion = "1.11";

struct ProjectMetadata {
    std::string id = "default-id";
    std::string name = "New Project";
    Scale scale = Scale::HO;
    LengthUnit unit = LengthUnit::Mm;
    SpeedUnit speed_unit = SpeedUnit::Percent;
    // Unset: the page's or the speed computation's default applies.
    std::optional<double> auto_speed;
    std::optional<double> diverging_speed;
    std::optional<double> max_grade;
    std::optional<double> max_grade_change;
    std::optional<double> min_flex_radius;
    // Kept as found; nothing here ever sets it.
    std::optional<std::uint64_t> last_saved;
    std::string version = std::string(kProjectFormatVersion);

    friend bool operator==(const ProjectMetadata&, const ProjectMetadata&) = default;
};

ProjectMetadata default_project_metadata();

// `write_project_metadata_json`: unset numbers left out, last_saved as null
// when unset. id, name, scale and unit are required; the rest default.
template <>
struct JsonDescription<ProjectMetadata> {
    static constexpr auto record =
        json_record("struct ProjectMetadata",  //
                    json_field("id", &ProjectMetadata::id),
                    json_field("name", &ProjectMetadata::name),
                    json_field("scale", &ProjectMetadata::scale),
                    json_field("unit", &ProjectMetadata::unit),
                    json_field("speed_unit", &ProjectMetadata::speed_unit, JsonFieldKind::Defaulted),
                    json_field("auto_speed", &ProjectMetadata::auto_speed, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty),
                    json_field("diverging_speed", &ProjectMetadata::diverging_speed, JsonFieldKind::Defaulted,
                               JsonOmit::WhenEmpty),
                    json_field("max_grade", &ProjectMetadata::max_grade, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty),
                    json_field("max_grade_change", &ProjectMetadata::max_grade_change, JsonFieldKind::Defaulted,
                               JsonOmit::WhenEmpty),
                    json_field("min_flex_radius", &ProjectMetadata::min_flex_radius, JsonFieldKind::Defaulted,
                               JsonOmit::WhenEmpty),
                    json_field("last_saved", &ProjectMetadata::last_saved, JsonFieldKind::Defaulted),
                    json_field("version", &ProjectMetadata::version, JsonFieldKind::Defaulted))
            .read_whole();
};
FV_JSON_RECORD(ProjectMetadata);
inline void write_project_metadata_json(JsonWriter& w, const ProjectMetadata& m) { json_write(w, m); }
Result<ProjectMetadata> project_metadata_from_value(const JsonValue& v);
Result<ProjectMetadata> read_project_metadata_str(std::string_view text);

// The payload of "project-metadata-updated": the compact record.
std::string project_metadata_payload(const ProjectMetadata& metadata);

// Sends "project-metadata-updated" with the compact record. Callers pass a
// copy taken under the project lock; the result is only informative.
Result<void> emit_project_metadata_updated(Shell& shell, ProjectMetadata metadata);

}  // namespace ferrovanta
