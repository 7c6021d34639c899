/*
 * Turns trains, vehicles and statuses into JSON and back. Vehicle and TrainStatus each have two
 * writing routes, straight to a JsonWriter or as a JsonValue tree, and both must keep a shape that
 * the one json_read accepts. LocomotiveVehicle, Wagon and Train take their fields from the
 * descriptions in the header, so only the variant tag and the status forms are handled by hand
 * here. The value and argument entries at the end add no checks of their own.
 */
#include "rolling/train.h"

#include <array>

#include "json/record_json.h"

namespace ferrovanta {

bool is_finite(const Train& train) { return json_finite(train); }

namespace {

// The reader hands back an index into this list, and json_read takes 1 for a wagon and anything
// else for a locomotive, so the order matters.
constexpr std::array<std::string_view, 2> kVehicleNames = {"Locomotive", "Wagon"};
// Must follow the values of TrainStatus::Kind, because json_read casts the index straight to the
// enum; the words must also match train_status_name, which the writers use.
constexpr std::array<std::string_view, 4> kStatusNames = {"Running", "Stopped", "Derailed", "OffNetwork"};

}  // namespace

// ---------------------------------------------------------------- writers

void json_write(JsonWriter& w, const Vehicle& v) {
    w.begin_object();
    if (const auto* loco = std::get_if<LocomotiveVehicle>(&v)) {
        w.field_string("type", "Locomotive");
        write_described_fields(w, *loco);
    } else {
        w.field_string("type", "Wagon");
        write_described_fields(w, std::get<Wagon>(v));
    }
    w.end_object();
}

JsonValue json_value(const Vehicle& v) {
    JsonValue out;
    if (const auto* loco = std::get_if<LocomotiveVehicle>(&v)) {
        out = json_value(*loco);
        // The tag joins the members the description has just produced; a reader finds it anywhere
        // among the keys, so its place need not match the streamed form.
        out.set("type", JsonValue("Locomotive"));
    } else {
        out = json_value(std::get<Wagon>(v));
        out.set("type", JsonValue("Wagon"));
    }
    return out;
}

bool json_finite(const Vehicle& v) {
    return std::visit([](const auto& vehicle) { return json_finite(vehicle); }, v);
}

void json_write(JsonWriter& w, const TrainStatus& s) {
    if (s.kind == TrainStatus::Kind::Derailed) {
        w.begin_object();
        w.field_string("Derailed", s.reason);
        w.end_object();
    } else {
        w.string(train_status_name(s.kind));
    }
}

JsonValue json_value(const TrainStatus& s) {
    if (s.kind != TrainStatus::Kind::Derailed) return JsonValue(train_status_name(s.kind));
    JsonValue out = JsonValue::object();
    out.set("Derailed", JsonValue(s.reason));
    return out;
}

void write_composition_json(JsonWriter& w, const std::vector<Vehicle>& composition) {
    w.key("composition");
    json_write(w, composition);
}

void write_train_status_json(JsonWriter& w, const TrainStatus& s) {
    w.key("status");
    json_write(w, s);
}

FV_JSON_RECORD_CODEC(LocomotiveVehicle)
FV_JSON_RECORD_CODEC(Wagon)
FV_JSON_RECORD_CODEC(Train)

// ---------------------------------------------------------------- readers

JsonResult<void> json_read(JsonIn& in, Vehicle& v) {
    return in.read_tagged("type", "internally tagged enum Vehicle", kVehicleNames,
                          [&](JsonIn& in, std::size_t variant) -> JsonResult<void> {
                              if (variant == 1) {
                                  Wagon wagon;
                                  // Read into a local first, so a failed read returns early and
                                  // leaves v as it was.
                                  FV_JSON_TRY(json_read(in, wagon));
                                  v = std::move(wagon);
                                  return {};
                              }
                              LocomotiveVehicle loco;
                              FV_JSON_TRY(json_read(in, loco));
                              v = loco;
                              return {};
                          });
}

JsonResult<void> json_read(JsonIn& in, TrainStatus& s) {
    return in.read_enum(kStatusNames, [&](JsonIn& in, std::size_t variant, bool payload) -> JsonResult<void> {
        const auto kind = static_cast<TrainStatus::Kind>(variant);
        if (kind != TrainStatus::Kind::Derailed) {
            // With a payload, as in {"Stopped": null}, the null must still be consumed; the bare
            // word has nothing left to read.
            if (payload) FV_JSON_TRY(in.read_unit());
            s = TrainStatus{kind, {}};
            return {};
        }
        // A derailment always carries its reason.
        if (!payload) return Err(in.custom_error(json_error::invalid_type("unit variant", "newtype variant")));
        auto reason = in.read_string();
        if (!reason) return Err(std::move(reason).error());
        s = TrainStatus::derailed(std::move(*reason));
        return {};
    });
}

Result<TrainManager> train_manager_from_value(const JsonValue& v) { return from_json_value<TrainManager>(v); }

Result<std::vector<Vehicle>> vehicles_from_value(const JsonValue& v) {
    return from_json_value<std::vector<Vehicle>>(v);
}

Result<TrainStatus> train_status_from_value(const JsonValue& v) { return from_json_value<TrainStatus>(v); }

Result<std::vector<Vehicle>> composition_from_argument(const CommandArgs& args) {
    return args.get<std::vector<Vehicle>>("composition");
}

}  // namespace ferrovanta
