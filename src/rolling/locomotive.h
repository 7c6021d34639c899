#pragma once
// Locomotive records: decoder address, speed steps, function buttons, speed
// calibration, appearance and length. Running state lives in the train.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "common/result.h"
#include "infra/ids.h"
#include "infra/vendor.h"
#include "common/entity_manager.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"

namespace ferrovanta {

inline constexpr const char* kDefaultVehicleColor = "#6b7280";
// 20000 mm of prototype at 1:87, whatever the locomotive's scale.
inline constexpr double kDefaultLocomotiveLengthMm = 20000.0 / 87.0;
inline constexpr std::uint16_t kDefaultSpeedSteps = 128;
inline constexpr double kDefaultGradeSensitivity = 5.0;

enum class FunctionType : std::uint8_t { Toggle = 0, Momentary = 1 };

struct LocoFunction {
    std::uint8_t f_num = 0;
    std::string label;
    FunctionType func_type = FunctionType::Toggle;
    std::optional<std::string> icon;  // any text; the page falls back to a bulb
    bool show_number = true;

    bool operator==(const LocoFunction&) const = default;
};

struct CalibrationEntry {
    std::uint8_t dcc_step = 0;
    double mm_s = 0.0;

    bool operator==(const CalibrationEntry&) const = default;
};

// How the page draws a locomotive or a wagon. Neither the colour nor the model
// id is checked: the page falls back on its own for anything it does not know.
struct DefaultLook {
    std::string color = kDefaultVehicleColor;
    bool operator==(const DefaultLook&) const = default;
};
struct GlbLook {
    std::string model;  // one of the page's built-in 3D models
    bool operator==(const GlbLook&) const = default;
};

struct VehicleRepresentation {
    std::variant<DefaultLook, GlbLook> look;

    static VehicleRepresentation with_color(std::string color) { return {DefaultLook{std::move(color)}}; }
    static VehicleRepresentation with_model(std::string model) { return {GlbLook{std::move(model)}}; }

    bool operator==(const VehicleRepresentation&) const = default;
};

struct Locomotive {
    LocomotiveID id;
    std::string name;
    std::uint16_t address = 0;
    std::vector<LocoFunction> functions;
    std::set<std::uint8_t> active_functions;
    double max_speed = 0.0;  // mm/s at the top speed step
    Scale scale = Scale::HO;
    std::uint16_t speed_steps = kDefaultSpeedSteps;  // 14, 28, 128 or anything the user stored
    std::vector<CalibrationEntry> calibration_table;  // the user's order; never sorted in place
    VehicleRepresentation representation;
    double length_mm = kDefaultLocomotiveLengthMm;
    bool decoder_reversed = false;
    double grade_sensitivity = kDefaultGradeSensitivity;  // percent of speed per percent of grade

    bool operator==(const Locomotive&) const = default;
};

using LocomotiveManager = EntityManager<LocomotiveID, Locomotive>;

// A record holding NaN or an infinity would be written as null and could never
// be read back, so edits check this before storing.
bool is_finite(const Locomotive& loco);

// ---------------------------------------------------------------- JSON form
// Written with every key, in declaration order; read on both routes from the
// object form or the positional array form, with the defaults of a missing key
// and the program's reading errors.

std::string_view function_type_name(FunctionType t);

// "HO", "N", "Z" (`write_scale_json`); read also from the object whose only
// key is one of them with null.
void json_write(JsonWriter& w, Scale s);
JsonResult<void> json_read(JsonIn& in, Scale& s);
JsonValue json_value(Scale s);
inline void write_scale_json(JsonWriter& w, Scale s) { json_write(w, s); }
void json_write(JsonWriter& w, FunctionType t);
JsonResult<void> json_read(JsonIn& in, FunctionType& t);
JsonValue json_value(FunctionType t);

template <>
struct JsonDescription<LocoFunction> {
    static constexpr auto record =
        json_record("struct LocoFunction",  //
                    json_field("f_num", &LocoFunction::f_num),
                    json_field("label", &LocoFunction::label),
                    json_field("func_type", &LocoFunction::func_type),
                    json_field("icon", &LocoFunction::icon, JsonFieldKind::Optional),
                    json_field("show_number", &LocoFunction::show_number, JsonFieldKind::Defaulted));
};
FV_JSON_RECORD(LocoFunction);

template <>
struct JsonDescription<CalibrationEntry> {
    static constexpr auto record = json_record("struct CalibrationEntry",  //
                                               json_field("dcc_step", &CalibrationEntry::dcc_step),
                                               json_field("mm_s", &CalibrationEntry::mm_s));
};
FV_JSON_RECORD(CalibrationEntry);

// {"type":"Default","color":…} or {"type":"Glb","model":…}, the tag anywhere
// among the keys when read.
void json_write(JsonWriter& w, const VehicleRepresentation& r);
JsonResult<void> json_read(JsonIn& in, VehicleRepresentation& r);
JsonValue json_value(const VehicleRepresentation& r);

template <>
struct JsonDescription<Locomotive> {
    static constexpr auto record = json_record(
        "struct Locomotive",  //
        json_field("id", &Locomotive::id),
        json_field("name", &Locomotive::name),
        json_field("address", &Locomotive::address),
        json_field("functions", &Locomotive::functions, JsonFieldKind::Defaulted),
        json_field("active_functions", &Locomotive::active_functions, JsonFieldKind::Defaulted),
        json_field("max_speed", &Locomotive::max_speed),
        json_field("scale", &Locomotive::scale, JsonFieldKind::Defaulted),
        json_field("speed_steps", &Locomotive::speed_steps, JsonFieldKind::Defaulted),
        json_field("calibration_table", &Locomotive::calibration_table, JsonFieldKind::Defaulted),
        json_field("representation", &Locomotive::representation, JsonFieldKind::Defaulted),
        json_field("length_mm", &Locomotive::length_mm, JsonFieldKind::Defaulted),
        json_field("decoder_reversed", &Locomotive::decoder_reversed, JsonFieldKind::Defaulted),
        json_field("grade_sensitivity", &Locomotive::grade_sensitivity, JsonFieldKind::Defaulted));
};
FV_JSON_RECORD(Locomotive);

// The thirteen keys of a locomotive into the open object (the views that
// extend the record with more keys start with these).
void write_locomotive_fields(JsonWriter& w, const Locomotive& loco);

// Each appends its key and value to the open object.
void write_loco_functions_json(JsonWriter& w, const std::vector<LocoFunction>& functions);
void write_active_functions_json(JsonWriter& w, const std::set<std::uint8_t>& active);
void write_calibration_table_json(JsonWriter& w, const std::vector<CalibrationEntry>& table);
void write_representation_json(JsonWriter& w, const VehicleRepresentation& r);


// Value-route entries used by the project loader and its migration.
Result<Scale> scale_from_value(const JsonValue& v);
Result<VehicleRepresentation> vehicle_representation_from_value(const JsonValue& v);
Result<LocomotiveManager> locomotive_manager_from_value(const JsonValue& v);

}  // namespace ferrovanta
