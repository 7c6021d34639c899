#include "baseboard/baseboard_json.h"

#include <cmath>


#include "infra/point.h"

namespace ferrovanta {
namespace {

JsonValue number_value(double v) { return std::isfinite(v) ? JsonValue(v) : JsonValue(nullptr); }

// Visits a template's fields in declared order, so the text and value forms
// cannot drift apart. `out` gets the tag, then (key, point) and (key, number) members.
template <class Out>
void each_template_field(const BaseboardTemplate& t, Out& out) {
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, BaseboardTemplate::Rectangle>) {
                out.tag("Rectangle");
                out.point("origin", s.origin);
                out.number("width", s.width);
                out.number("depth", s.depth);
            } else if constexpr (std::is_same_v<S, BaseboardTemplate::L>) {
                out.tag("L");
                out.point("origin", s.origin);
                out.number("width", s.width);
                out.number("depth", s.depth);
                out.number("x_arm", s.x_arm);
                out.number("y_arm", s.y_arm);
                out.integer("orientation", s.orientation);
            } else {
                out.tag("U");
                out.point("origin", s.origin);
                out.number("width", s.width);
                out.number("depth", s.depth);
                out.number("arm", s.arm);
                out.number("base", s.base);
                out.integer("orientation", s.orientation);
            }
        },
        t.shape);
}

struct TextFields {
    JsonWriter& w;
    void tag(std::string_view name) { w.field_string("type", name); }
    void point(std::string_view key, const Point& p) {
        w.key(key);
        write_point_json(p.x, p.y, w);
    }
    void number(std::string_view key, double v) { w.field_f64(key, v); }
    void integer(std::string_view key, std::uint16_t v) { json_write_u16_field(w, key, v); }
};

struct ValueFields {
    JsonValue& v;
    void tag(std::string_view name) { v.set("type", JsonValue(name)); }
    void point(std::string_view key, const Point& p) { insert_point_field(v, key, p.x, p.y); }
    void number(std::string_view key, double x) { v.set(key, number_value(x)); }
    void integer(std::string_view key, std::uint16_t x) { v.set(key, JsonValue(x)); }
};

}  // namespace

void write_baseboard_template_json(const BaseboardTemplate& t, JsonWriter& w) {
    w.begin_object();
    TextFields out{w};
    each_template_field(t, out);
    w.end_object();
}

void write_baseboard_json(const std::optional<Baseboard>& baseboard, JsonWriter& w) {
    if (!baseboard) {
        w.null();
        return;
    }
    const Baseboard& b = *baseboard;
    w.begin_object();
    w.key("outline");
    w.begin_array();
    for (const Point& p : b.outline) write_point_json(p.x, p.y, w);
    w.end_array();
    if (b.template_) {
        w.key("template");
        write_baseboard_template_json(*b.template_, w);
    }
    if (b.margin) w.field_f64("margin", *b.margin);
    w.key("edge_margins");
    w.begin_array();
    for (const auto& m : b.edge_margins) {
        if (m) w.f64(*m); else w.null();
    }
    w.end_array();
    w.end_object();
}

JsonValue baseboard_to_value(const std::optional<Baseboard>& baseboard) {
    if (!baseboard) return nullptr;
    const Baseboard& b = *baseboard;
    JsonValue v = JsonValue::object();
    JsonValue outline = JsonValue::array();
    for (const Point& p : b.outline) outline.push_back(point_to_value(p.x, p.y));
    v.set("outline", std::move(outline));
    if (b.template_) {
        JsonValue t = JsonValue::object();
        ValueFields out{t};
        each_template_field(*b.template_, out);
        v.set("template", std::move(t));
    }
    if (b.margin) v.set("margin", number_value(*b.margin));
    JsonValue margins = JsonValue::array();
    for (const auto& m : b.edge_margins) margins.push_back(m ? number_value(*m) : JsonValue(nullptr));
    v.set("edge_margins", std::move(margins));
    return v;
}

}  // namespace ferrovanta

namespace ferrovanta {
namespace {

constexpr std::array<std::string_view, 3> kTemplateNames{"Rectangle", "L", "U"};

constexpr JsonField kRectangleFields[] = {{"origin"}, {"width"}, {"depth"}};
constexpr JsonField kLFields[] = {{"origin"}, {"width"}, {"depth"}, {"x_arm"}, {"y_arm"}, {"orientation"}};
constexpr JsonField kUFields[] = {{"origin"}, {"width"}, {"depth"}, {"arm"}, {"base"}, {"orientation"}};

constexpr JsonField kBaseboardFields[] = {{"outline"},
                                         {"template", JsonFieldKind::Defaulted},
                                         {"margin", JsonFieldKind::Defaulted},
                                         {"edge_margins", JsonFieldKind::Defaulted}};
constexpr JsonRecordSpec kBaseboardSpec{"struct Baseboard", kBaseboardFields};

// `template_variant_from_content`: the fields of the named variant.
JsonResult<void> read_template_variant(JsonIn& in, std::size_t variant, BaseboardTemplate& out) {
    switch (variant) {
        case 0: {
            BaseboardTemplate::Rectangle r;
            static constexpr JsonRecordSpec record_spec{"struct variant BaseboardTemplate::Rectangle", kRectangleFields};
            FV_JSON_TRY(in.read_record(record_spec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
                switch (i) {
                    case 0: return json_read(f, r.origin);
                    case 1: return json_read(f, r.width);
                    default: return json_read(f, r.depth);
                }
            }));
            out.shape = r;
            return {};
        }
        case 1: {
            BaseboardTemplate::L l;
            static constexpr JsonRecordSpec record_spec{"struct variant BaseboardTemplate::L", kLFields};
            FV_JSON_TRY(in.read_record(record_spec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
                switch (i) {
                    case 0: return json_read(f, l.origin);
                    case 1: return json_read(f, l.width);
                    case 2: return json_read(f, l.depth);
                    case 3: return json_read(f, l.x_arm);
                    case 4: return json_read(f, l.y_arm);
                    default: return json_read(f, l.orientation);
                }
            }));
            out.shape = l;
            return {};
        }
        default: {
            BaseboardTemplate::U u;
            static constexpr JsonRecordSpec record_spec{"struct variant BaseboardTemplate::U", kUFields};
            FV_JSON_TRY(in.read_record(record_spec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
                switch (i) {
                    case 0: return json_read(f, u.origin);
                    case 1: return json_read(f, u.width);
                    case 2: return json_read(f, u.depth);
                    case 3: return json_read(f, u.arm);
                    case 4: return json_read(f, u.base);
                    default: return json_read(f, u.orientation);
                }
            }));
            out.shape = u;
            return {};
        }
    }
}

}  // namespace

JsonResult<void> json_read(JsonIn& in, BaseboardTemplate& out) {
    BaseboardTemplate t;
    FV_JSON_TRY(in.read_tagged("type", "internally tagged enum BaseboardTemplate", kTemplateNames,
                               [&](JsonIn& c, std::size_t variant) { return read_template_variant(c, variant, t); }));
    out = std::move(t);
    return {};
}

JsonResult<void> json_read(JsonIn& in, Baseboard& out) {
    Baseboard b;
    FV_JSON_TRY(in.read_record(kBaseboardSpec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
        switch (i) {
            case 0: return json_read(f, b.outline);
            case 1: return json_read(f, b.template_);
            case 2: return json_read(f, b.margin);
            default: return json_read(f, b.edge_margins);
        }
    }));
    out = std::move(b);
    return {};
}

JsonResult<std::optional<Baseboard>> read_baseboard(JsonIn& in) {
    std::optional<Baseboard> b;
    FV_JSON_TRY(json_read(in, b));
    return b;
}

Result<std::optional<Baseboard>> baseboard_from_value(const JsonValue& value) {
    return from_json_value<std::optional<Baseboard>>(value);
}

}  // namespace ferrovanta
