/*
 * Converts locomotive records and their parts to and from JSON, with the key lists spelled out by
 * hand, and tests a record for non-finite numbers. Writers emit keys in a fixed order, and the
 * full record is assembled from the same small helpers that write single keys. Readers pair a
 * table of field names with a switch on the field's position, so the two must change together.
 * Errors travel up through `JsonResult`, and the value entries at the end reach the readers
 * through `from_json_value`.
 */
#include "rolling/locomotive.h"

#include <array>
#include <cmath>

namespace ferrovanta {

// Covers the three doubles of the record and the speed of every calibration entry; an empty table
// passes. A new floating-point field has to be added here by hand.
bool is_finite(const Locomotive& loco) {
    if (!std::isfinite(loco.max_speed) || !std::isfinite(loco.length_mm) || !std::isfinite(loco.grade_sensitivity))
        return false;
    for (const CalibrationEntry& e : loco.calibration_table) {
        if (!std::isfinite(e.mm_s)) return false;
    }
    return true;
}

namespace {

// Positions matter in these tables: readers cast the index of the matched name straight to the
// enum, so "Momentary" at index 1 becomes `FunctionType::Momentary`. The representation names have
// no enum; their index selects the variant in the reader below.
constexpr std::array<std::string_view, 3> kScaleNames = {"HO", "N", "Z"};
constexpr std::array<std::string_view, 2> kFunctionTypeNames = {"Toggle", "Momentary"};
constexpr std::array<std::string_view, 2> kRepresentationNames = {"Default", "Glb"};

}  // namespace

// The value indexes the table without a bounds check, so `t` must be one of the declared
// enumerators.
std::string_view function_type_name(FunctionType t) { return kFunctionTypeNames[static_cast<std::size_t>(t)]; }

// ---------------------------------------------------------------- writers

void json_write(JsonWriter& w, Scale s) { w.string(scale_name(s)); }

void json_write(JsonWriter& w, const LocoFunction& f) {
    w.begin_object();
    w.field_u64("f_num", f.f_num);
    w.field_string("label", f.label);
    w.field_string("func_type", function_type_name(f.func_type));
    // The key goes out whether or not an icon is set; the overload for the optional then supplies
    // the value, and must follow at once to complete the pair.
    w.key("icon");
    json_write(w, f.icon);
    w.field_bool("show_number", f.show_number);
    w.end_object();
}

void json_write(JsonWriter& w, const CalibrationEntry& e) {
    w.begin_object();
    w.field_u64("dcc_step", e.dcc_step);
    w.field_f64("mm_s", e.mm_s);
    w.end_object();
}

void json_write(JsonWriter& w, const VehicleRepresentation& r) {
    w.begin_object();
    // The tag literals here must equal the entries of `kRepresentationNames`, which the reader
    // matches against. The else branch assumes `GlbLook`; a third alternative in the variant would
    // make `std::get` throw.
    if (const auto* d = std::get_if<DefaultLook>(&r.look)) {
        w.field_string("type", "Default");
        w.field_string("color", d->color);
    } else {
        w.field_string("type", "Glb");
        w.field_string("model", std::get<GlbLook>(r.look).model);
    }
    w.end_object();
}

void write_loco_functions_json(JsonWriter& w, const std::vector<LocoFunction>& functions) {
    w.key("functions");
    json_write(w, functions);
}

void write_active_functions_json(JsonWriter& w, const std::set<std::uint8_t>& active) {
    w.key("active_functions");
    w.begin_array();
    // A set iterates in ascending order, so functions switched on as 5, 0, 3 are written as
    // [0,3,5].
    for (std::uint8_t f : active) w.u64(f);
    w.end_array();
}

void write_calibration_table_json(JsonWriter& w, const std::vector<CalibrationEntry>& table) {
    w.key("calibration_table");
    // Entries keep the order of the vector, which is the user's own and need not be sorted by
    // step.
    json_write(w, table);
}

void write_representation_json(JsonWriter& w, const VehicleRepresentation& r) {
    w.key("representation");
    json_write(w, r);
}

void json_write(JsonWriter& w, const Locomotive& loco) {
    w.begin_object();
    // The fields are written without braces so that a larger view can add keys to the same object;
    // this overload supplies the braces for a plain record.
    write_locomotive_fields(w, loco);
    w.end_object();
}

void write_locomotive_fields(JsonWriter& w, const Locomotive& loco) {
    // The sequence of calls is the order of keys in the output and matches the declaration order
    // of the struct. The caller must have an object open, and closes it.
    json_write_id_field(w, loco.id.value);
    w.field_string("name", loco.name);
    json_write_u16_field(w, "address", loco.address);
    write_loco_functions_json(w, loco.functions);
    write_active_functions_json(w, loco.active_functions);
    w.field_f64("max_speed", loco.max_speed);
    w.key("scale");
    write_scale_json(w, loco.scale);
    json_write_u16_field(w, "speed_steps", loco.speed_steps);
    write_calibration_table_json(w, loco.calibration_table);
    write_representation_json(w, loco.representation);
    w.field_f64("length_mm", loco.length_mm);
    w.field_bool("decoder_reversed", loco.decoder_reversed);
    w.field_f64("grade_sensitivity", loco.grade_sensitivity);
}

// ---------------------------------------------------------------- readers

JsonResult<void> json_read(JsonIn& in, Scale& s) {
    // `s` is assigned after the error check, so an unreadable name leaves the caller's value as it
    // was.
    auto i = in.read_unit_enum(kScaleNames);
    if (!i) return Err(std::move(i).error());
    s = static_cast<Scale>(*i);
    return {};
}

JsonResult<void> json_read(JsonIn& in, FunctionType& t) {
    // As for the scale, the index found in the name table is the enumerator's value, and a failure
    // leaves `t` unchanged.
    auto i = in.read_unit_enum(kFunctionTypeNames);
    if (!i) return Err(std::move(i).error());
    t = static_cast<FunctionType>(*i);
    return {};
}

JsonResult<void> json_read(JsonIn& in, LocoFunction& f) {
    // The position of an entry here is the `field` number passed to the switch below. Inserting a
    // key in the middle shifts the later ones, so their cases must move with it.
    static constexpr JsonField kFields[] = {
        {"f_num"},
        {"label"},
        {"func_type"},
        {"icon", JsonFieldKind::Optional},
        {"show_number", JsonFieldKind::Defaulted},
    };
    static constexpr JsonRecordSpec kSpec{"struct LocoFunction", kFields};
    // Values go straight into `f` one field at a time, so after an error it may hold part of the
    // record; callers should discard it then.
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(f.f_num);
            case 1: return in.read(f.label);
            case 2: return in.read(f.func_type);
            case 3: return in.read(f.icon);
            default: return in.read(f.show_number);
        }
    });
}

JsonResult<void> json_read(JsonIn& in, CalibrationEntry& e) {
    static constexpr JsonField kFields[] = {{"dcc_step"}, {"mm_s"}};
    static constexpr JsonRecordSpec kSpec{"struct CalibrationEntry", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        // With two keys, index 0 is the step and index 1 the speed; a third key would need a
        // switch.
        return field == 0 ? in.read(e.dcc_step) : in.read(e.mm_s);
    });
}

JsonResult<void> json_read(JsonIn& in, VehicleRepresentation& r) {
    static constexpr JsonField kColor[] = {{"color"}};
    static constexpr JsonField kModel[] = {{"model"}};
    static constexpr JsonRecordSpec kDefault{"struct variant VehicleRepresentation::Default", kColor};
    static constexpr JsonRecordSpec kGlb{"struct variant VehicleRepresentation::Glb", kModel};
    // Reading takes two stages: the tag picks a variant index, then that variant's one-key record
    // is read. {"type":"Glb","model":"a"} gives index 1, so `kGlb` applies and "a" ends up in a
    // `GlbLook`.
    return in.read_tagged("type", "internally tagged enum VehicleRepresentation", kRepresentationNames,
                          [&](JsonIn& in, std::size_t variant) -> JsonResult<void> {
                              std::string text;
                              // Both variants carry a single string, so one callback serves them
                              // and ignores the field number. The text is held locally, and `r` is
                              // replaced after the read has succeeded.
                              FV_JSON_TRY(in.read_record(variant == 0 ? kDefault : kGlb,
                                                         [&](JsonIn& in, std::size_t) { return in.read(text); }));
                              r = variant == 0 ? VehicleRepresentation::with_color(std::move(text))
                                               : VehicleRepresentation::with_model(std::move(text));
                              return {};
                          });
}

namespace {

// A set read from an array; a repeated number counts once.
JsonResult<void> read_active_functions(JsonIn& in, std::set<std::uint8_t>& out) {
    // Without this, numbers already in the set would survive beside those read. [3,0,3] leaves
    // {0,3}; on an error, the numbers before the bad element remain.
    out.clear();
    return in.read_array([&](JsonIn& e, std::size_t) -> JsonResult<void> {
        auto n = e.read_u8();
        if (!n) return Err(std::move(n).error());
        out.insert(*n);
        return {};
    });
}

}  // namespace

JsonResult<void> json_read(JsonIn& in, Locomotive& loco) {
    // Thirteen entries whose positions 0 to 12 drive the switch; the order also follows the
    // writer's. Entries without a kind differ from those marked `Defaulted`, which may be missing.
    static constexpr JsonField kFields[] = {
        {"id"},
        {"name"},
        {"address"},
        {"functions", JsonFieldKind::Defaulted},
        {"active_functions", JsonFieldKind::Defaulted},
        {"max_speed"},
        {"scale", JsonFieldKind::Defaulted},
        {"speed_steps", JsonFieldKind::Defaulted},
        {"calibration_table", JsonFieldKind::Defaulted},
        {"representation", JsonFieldKind::Defaulted},
        {"length_mm", JsonFieldKind::Defaulted},
        {"decoder_reversed", JsonFieldKind::Defaulted},
        {"grade_sensitivity", JsonFieldKind::Defaulted},
    };
    static constexpr JsonRecordSpec kSpec{"struct Locomotive", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(loco.id);
            case 1: return in.read(loco.name);
            case 2: return in.read(loco.address);
            case 3: return in.read(loco.functions);
            // The set has its own array reader, unlike the vectors beside it, which go through the
            // general `read`.
            case 4: return read_active_functions(in, loco.active_functions);
            case 5: return in.read(loco.max_speed);
            case 6: return in.read(loco.scale);
            case 7: return in.read(loco.speed_steps);
            case 8: return in.read(loco.calibration_table);
            case 9: return in.read(loco.representation);
            case 10: return in.read(loco.length_mm);
            case 11: return in.read(loco.decoder_reversed);
            // Index 12, the last entry of the table. A field appended after it needs a case of its
            // own, or it would be read into `grade_sensitivity`.
            default: return in.read(loco.grade_sensitivity);
        }
    });
}

// The three value entries start from an already parsed `JsonValue` instead of text and name just
// the target type.
Result<Scale> scale_from_value(const JsonValue& v) { return from_json_value<Scale>(v); }

Result<VehicleRepresentation> vehicle_representation_from_value(const JsonValue& v) {
    return from_json_value<VehicleRepresentation>(v);
}

// Reads the entire collection of locomotives, not a single record.
Result<LocomotiveManager> locomotive_manager_from_value(const JsonValue& v) {
    return from_json_value<LocomotiveManager>(v);
}

}  // namespace ferrovanta
