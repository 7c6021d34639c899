#include "rolling/train.h"

#include <array>
#include <cmath>

namespace ferrovanta {

std::string_view train_status_name(TrainStatus::Kind kind) {
    switch (kind) {
        case TrainStatus::Kind::Running: return "Running";
        case TrainStatus::Kind::Stopped: return "Stopped";
        case TrainStatus::Kind::Derailed: return "Derailed";
        case TrainStatus::Kind::OffNetwork: return "OffNetwork";
    }
    return "Stopped";
}

std::vector<std::pair<std::uint32_t, bool>> composition_locomotives(const std::vector<Vehicle>& composition) {
    std::vector<std::pair<std::uint32_t, bool>> out;
    for (const Vehicle& v : composition) {
        if (const auto* loco = std::get_if<LocomotiveVehicle>(&v)) out.emplace_back(loco->id.value, loco->reversed);
    }
    return out;
}

bool is_finite(const Train& train) {
    if (!std::isfinite(train.speed) || !std::isfinite(train.target_speed) || !std::isfinite(train.acceleration) ||
        !std::isfinite(train.position.abscissa))
        return false;
    if (train.cruise_speed && !std::isfinite(*train.cruise_speed)) return false;
    for (const Vehicle& v : train.composition) {
        if (const auto* w = std::get_if<Wagon>(&v); w && !std::isfinite(w->length_mm)) return false;
    }
    return true;
}

}  // namespace ferrovanta

namespace ferrovanta {
namespace {

constexpr std::array<std::string_view, 2> kVehicleNames = {"Locomotive", "Wagon"};
constexpr std::array<std::string_view, 4> kStatusNames = {"Running", "Stopped", "Derailed", "OffNetwork"};

}  // namespace

// ---------------------------------------------------------------- writers

void json_write(JsonWriter& w, const Vehicle& v) {
    w.begin_object();
    if (const auto* loco = std::get_if<LocomotiveVehicle>(&v)) {
        w.field_string("type", "Locomotive");
        w.field_u64("id", loco->id.value);
        w.field_bool("reversed", loco->reversed);
    } else {
        const Wagon& wagon = std::get<Wagon>(v);
        w.field_string("type", "Wagon");
        write_representation_json(w, wagon.representation);
        w.field_f64("length_mm", wagon.length_mm);
        w.field_bool("triggers_sensors", wagon.triggers_sensors);
    }
    w.end_object();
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

void write_composition_json(JsonWriter& w, const std::vector<Vehicle>& composition) {
    w.key("composition");
    json_write(w, composition);
}

void write_train_status_json(JsonWriter& w, const TrainStatus& s) {
    w.key("status");
    json_write(w, s);
}

void json_write(JsonWriter& w, const Train& t) {
    w.begin_object();
    json_write_id_field(w, t.id);
    w.field_string("name", t.name);
    write_composition_json(w, t.composition);
    w.field_f64("speed", t.speed);
    w.field_f64("target_speed", t.target_speed);
    w.field_f64("acceleration", t.acceleration);
    write_network_position_json(w, "position", t.position);
    w.field_bool("forward_direction", t.forward_direction);
    write_train_status_json(w, t.status);
    w.field_bool("position_lost", t.position_lost);
    if (t.cruise_speed) w.field_f64("cruise_speed", *t.cruise_speed);
    w.end_object();
}

// ---------------------------------------------------------------- readers

JsonResult<void> json_read(JsonIn& in, Wagon& wagon) {
    static constexpr JsonField kFields[] = {{"representation"}, {"length_mm"}, {"triggers_sensors"}};
    static constexpr JsonRecordSpec kSpec{"struct Wagon", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(wagon.representation);
            case 1: return in.read(wagon.length_mm);
            default: return in.read(wagon.triggers_sensors);
        }
    });
}

JsonResult<void> json_read(JsonIn& in, Vehicle& v) {
    static constexpr JsonField kLocoFields[] = {{"id"}, {"reversed", JsonFieldKind::Defaulted}};
    static constexpr JsonRecordSpec kLocoSpec{"struct variant Vehicle::Locomotive", kLocoFields};
    return in.read_tagged("type", "internally tagged enum Vehicle", kVehicleNames,
                          [&](JsonIn& in, std::size_t variant) -> JsonResult<void> {
                              if (variant == 1) {
                                  Wagon wagon;
                                  FV_JSON_TRY(json_read(in, wagon));
                                  v = std::move(wagon);
                                  return {};
                              }
                              LocomotiveVehicle loco;
                              FV_JSON_TRY(in.read_record(kLocoSpec, [&](JsonIn& in, std::size_t field) {
                                  return field == 0 ? in.read(loco.id) : in.read(loco.reversed);
                              }));
                              v = loco;
                              return {};
                          });
}

JsonResult<void> json_read(JsonIn& in, TrainStatus& s) {
    return in.read_enum(kStatusNames, [&](JsonIn& in, std::size_t variant, bool payload) -> JsonResult<void> {
        const auto kind = static_cast<TrainStatus::Kind>(variant);
        if (kind != TrainStatus::Kind::Derailed) {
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

JsonResult<void> json_read(JsonIn& in, Train& t) {
    static constexpr JsonField kFields[] = {
        {"id"},
        {"name", JsonFieldKind::Defaulted},
        {"composition", JsonFieldKind::Defaulted},
        {"speed", JsonFieldKind::Defaulted},
        {"target_speed", JsonFieldKind::Defaulted},
        {"acceleration", JsonFieldKind::Defaulted},
        {"position", JsonFieldKind::Defaulted},
        {"forward_direction", JsonFieldKind::Defaulted},
        {"status", JsonFieldKind::Defaulted},
        {"position_lost", JsonFieldKind::Defaulted},
        {"cruise_speed", JsonFieldKind::Defaulted},  // null too: no cruise speed
    };
    static constexpr JsonRecordSpec kSpec{"struct Train", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(t.id);
            case 1: return in.read(t.name);
            case 2: return in.read(t.composition);
            case 3: return in.read(t.speed);
            case 4: return in.read(t.target_speed);
            case 5: return in.read(t.acceleration);
            case 6: return in.read(t.position);
            case 7: return in.read(t.forward_direction);
            case 8: return in.read(t.status);
            case 9: return in.read(t.position_lost);
            default: return in.read(t.cruise_speed);
        }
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
