/*
 * Converts locomotive records to and from JSON, taking the keys of plain records from the
 * `JsonDescription` specialisations in the header. Codec macros supply the functions for those
 * records, while enums and the tagged representation, which do not fit a flat field list, are
 * coded by hand. Each hand-coded type has a stream writer, a builder of `JsonValue` and a reader,
 * and these must agree on names. Some helpers write a single key into an object that the caller
 * has opened.
 */
#include "rolling/locomotive.h"

#include <array>
#include <cmath>

#include "json/record_json.h"

namespace ferrovanta {

// Names no field itself; the whole record is handed to the generic check.
bool is_finite(const Locomotive& loco) { return json_finite(loco); }

namespace {

// The index of a name is cast to the enum or used as variant number by the readers, so reordering
// a table changes what stored names mean.
constexpr std::array<std::string_view, 3> kScaleNames = {"HO", "N", "Z"};
constexpr std::array<std::string_view, 2> kFunctionTypeNames = {"Toggle", "Momentary"};
constexpr std::array<std::string_view, 2> kRepresentationNames = {"Default", "Glb"};

}  // namespace

// No bounds check protects the lookup: `t` must be a declared enumerator.
std::string_view function_type_name(FunctionType t) { return kFunctionTypeNames[static_cast<std::size_t>(t)]; }

// ---------------------------------------------------------------- writers

void json_write(JsonWriter& w, Scale s) { w.string(scale_name(s)); }

// The description of `LocoFunction` lists `func_type` by member pointer alone, so its text form
// comes from overloads such as this one.
void json_write(JsonWriter& w, FunctionType t) { w.string(function_type_name(t)); }

JsonValue json_value(Scale s) { return JsonValue(scale_name(s)); }

JsonValue json_value(FunctionType t) { return JsonValue(function_type_name(t)); }

// Codecs for the three described records. Their keys, order and defaults are set in the header's
// descriptions, so a new field is added there and not here.
FV_JSON_RECORD_CODEC(LocoFunction)
FV_JSON_RECORD_CODEC(CalibrationEntry)
FV_JSON_RECORD_CODEC(Locomotive)

void json_write(JsonWriter& w, const VehicleRepresentation& r) {
    w.begin_object();
    // Tags must match `kRepresentationNames`, or the reader would not recognise what was written.
    if (const auto* d = std::get_if<DefaultLook>(&r.look)) {
        w.field_string("type", "Default");
        w.field_string("color", d->color);
    } else {
        w.field_string("type", "Glb");
        w.field_string("model", std::get<GlbLook>(r.look).model);
    }
    w.end_object();
}

JsonValue json_value(const VehicleRepresentation& r) {
    // Members are appended with the tag last, which is alphabetical for both variants (color, type
    // and model, type), whereas the stream writer puts the tag first.
    JsonValue::Object members;
    if (const auto* d = std::get_if<DefaultLook>(&r.look)) {
        members.emplace_back("color", JsonValue(d->color));
        members.emplace_back("type", JsonValue("Default"));
    } else {
        members.emplace_back("model", JsonValue(std::get<GlbLook>(r.look).model));
        members.emplace_back("type", JsonValue("Glb"));
    }
    return JsonValue::object(std::move(members));
}

void write_loco_functions_json(JsonWriter& w, const std::vector<LocoFunction>& functions) {
    w.key("functions");
    json_write(w, functions);
}

void write_active_functions_json(JsonWriter& w, const std::set<std::uint8_t>& active) {
    w.key("active_functions");
    w.begin_array();
    // Numbers come out ascending because the set is ordered: {7,2} is written as [2,7].
    for (std::uint8_t f : active) w.u64(f);
    w.end_array();
}

void write_calibration_table_json(JsonWriter& w, const std::vector<CalibrationEntry>& table) {
    w.key("calibration_table");
    json_write(w, table);
}

void write_representation_json(JsonWriter& w, const VehicleRepresentation& r) {
    w.key("representation");
    json_write(w, r);
}

// Writes no braces, so an object must be open and further keys may follow.
void write_locomotive_fields(JsonWriter& w, const Locomotive& loco) { write_described_fields(w, loco); }

// ---------------------------------------------------------------- readers

JsonResult<void> json_read(JsonIn& in, Scale& s) {
    auto i = in.read_unit_enum(kScaleNames);
    if (!i) return Err(std::move(i).error());
    // Reached after the error check, so a failed read does not touch `s`.
    s = static_cast<Scale>(*i);
    return {};
}

JsonResult<void> json_read(JsonIn& in, FunctionType& t) {
    auto i = in.read_unit_enum(kFunctionTypeNames);
    if (!i) return Err(std::move(i).error());
    t = static_cast<FunctionType>(*i);
    return {};
}

JsonResult<void> json_read(JsonIn& in, VehicleRepresentation& r) {
    static constexpr JsonField kColor[] = {{"color"}};
    static constexpr JsonField kModel[] = {{"model"}};
    static constexpr JsonRecordSpec kDefault{"struct variant VehicleRepresentation::Default", kColor};
    static constexpr JsonRecordSpec kGlb{"struct variant VehicleRepresentation::Glb", kModel};
    // The tag decides which one-key record applies: "Default" is index 0 and expects `color`,
    // "Glb" is index 1 and expects `model`.
    return in.read_tagged("type", "internally tagged enum VehicleRepresentation", kRepresentationNames,
                          [&](JsonIn& in, std::size_t variant) -> JsonResult<void> {
                              std::string text;
                              FV_JSON_TRY(in.read_record(variant == 0 ? kDefault : kGlb,
                                                         [&](JsonIn& in, std::size_t) { return in.read(text); }));
                              // Replaces `r` as a whole once the text has been read, so a look of
                              // the other kind does not linger.
                              r = variant == 0 ? VehicleRepresentation::with_color(std::move(text))
                                               : VehicleRepresentation::with_model(std::move(text));
                              return {};
                          });
}

// These entries take a parsed value rather than text, and report failure through `Result`.
Result<Scale> scale_from_value(const JsonValue& v) { return from_json_value<Scale>(v); }

Result<VehicleRepresentation> vehicle_representation_from_value(const JsonValue& v) {
    return from_json_value<VehicleRepresentation>(v);
}

Result<LocomotiveManager> locomotive_manager_from_value(const JsonValue& v) {
    return from_json_value<LocomotiveManager>(v);
}

}  // namespace ferrovanta
