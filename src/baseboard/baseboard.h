#pragma once
// The baseboard: the layout's frame as one closed polygon, the template it was
// drawn from, and the margins track should keep from its edges.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/result.h"
#include "infra/point.h"
#include "json/record.h"
#include "terrain/terrain.h"

namespace ferrovanta {

// The template variants, declared apart so that their member defaults are
// complete where the variant needs them.
struct BaseboardRectangle {
    Point origin;
    double width = 0.0;
    double depth = 0.0;
    friend bool operator==(const BaseboardRectangle&, const BaseboardRectangle&) = default;
};
struct BaseboardL {
    Point origin;
    double width = 0.0;
    double depth = 0.0;
    double x_arm = 0.0;
    double y_arm = 0.0;
    std::uint16_t orientation = 0;
    friend bool operator==(const BaseboardL&, const BaseboardL&) = default;
};
struct BaseboardU {
    Point origin;
    double width = 0.0;
    double depth = 0.0;
    double arm = 0.0;
    double base = 0.0;
    std::uint16_t orientation = 0;
    friend bool operator==(const BaseboardU&, const BaseboardU&) = default;
};

template <>
struct JsonDescription<BaseboardRectangle> {
    static constexpr auto record = json_record("struct variant BaseboardTemplate::Rectangle",  //
                                               json_field("origin", &BaseboardRectangle::origin),
                                               json_field("width", &BaseboardRectangle::width),
                                               json_field("depth", &BaseboardRectangle::depth));
};
template <>
struct JsonDescription<BaseboardL> {
    static constexpr auto record = json_record("struct variant BaseboardTemplate::L",  //
                                               json_field("origin", &BaseboardL::origin),
                                               json_field("width", &BaseboardL::width),
                                               json_field("depth", &BaseboardL::depth),
                                               json_field("x_arm", &BaseboardL::x_arm),
                                               json_field("y_arm", &BaseboardL::y_arm),
                                               json_field("orientation", &BaseboardL::orientation));
};
template <>
struct JsonDescription<BaseboardU> {
    static constexpr auto record = json_record("struct variant BaseboardTemplate::U",  //
                                               json_field("origin", &BaseboardU::origin),
                                               json_field("width", &BaseboardU::width),
                                               json_field("depth", &BaseboardU::depth),
                                               json_field("arm", &BaseboardU::arm),
                                               json_field("base", &BaseboardU::base),
                                               json_field("orientation", &BaseboardU::orientation));
};
FV_JSON_RECORD(BaseboardRectangle);
FV_JSON_RECORD(BaseboardL);
FV_JSON_RECORD(BaseboardU);

// The shape tool's parameters, kept so the page can edit the shape again. The
// back end checks the numbers but never derives corners from them.
struct BaseboardTemplate {
    using Rectangle = BaseboardRectangle;
    using L = BaseboardL;
    using U = BaseboardU;

    std::variant<Rectangle, L, U> shape;

    friend bool operator==(const BaseboardTemplate&, const BaseboardTemplate&) = default;
};

// {"type":"Rectangle"|"L"|"U", ...the shape's rows}; the tag anywhere when read.
void json_write(JsonWriter& w, const BaseboardTemplate& t);
JsonResult<void> json_read(JsonIn& in, BaseboardTemplate& t);
JsonValue json_value(const BaseboardTemplate& t);
bool json_finite(const BaseboardTemplate& t);

struct Baseboard {
    std::vector<Point> outline;  // corners in order, mm
    std::optional<BaseboardTemplate> template_;
    std::optional<double> margin;  // general margin, mm
    // Entry i belongs to the edge from corner i to corner i + 1 (the last one closes the outline).
    std::vector<std::optional<double>> edge_margins;

    friend bool operator==(const Baseboard&, const Baseboard&) = default;
};

// Taken as stored when read: no rounding, no count or range checks
// (validate_baseboard makes those when the baseboard changes).
template <>
struct JsonDescription<Baseboard> {
    static constexpr auto record =
        json_record("struct Baseboard",  //
                    json_field("outline", &Baseboard::outline),
                    json_field("template", &Baseboard::template_, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty),
                    json_field("margin", &Baseboard::margin, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty),
                    json_field("edge_margins", &Baseboard::edge_margins, JsonFieldKind::Defaulted))
            .read_whole();
};
FV_JSON_RECORD(Baseboard);

// What a checked change of the baseboard stores: the normalised baseboard (none
// for a removal) and the project's terrain re-gridded to it, when there is one.
struct CheckedBaseboard {
    std::optional<Baseboard> baseboard;
    std::optional<Terrain> terrain;
};

// Checks and normalises a baseboard (corners rounded to 0.1 mm, turned
// counter-clockwise, one edge margin per edge) and re-grids `terrain` to it.
// Gives a "baseboard.error." key, or "terrain.error.too_large" (or another
// terrain key) when the re-gridded terrain cannot be built.
Result<CheckedBaseboard> validate_baseboard(const std::optional<Baseboard>& baseboard,
                                            const std::optional<Terrain>& terrain);

// True when the closed outline crosses or touches itself, or an edge folds back
// onto the one before it. Comparisons are exact.
bool outline_self_intersects(std::span<const Point> corners);

// The project's terrain cut or extended to the bounding box of `outline`, heights
// keeping their place on the plan.
Result<Terrain> regrid_terrain(const Terrain& terrain, std::span<const Point> outline);

}  // namespace ferrovanta
