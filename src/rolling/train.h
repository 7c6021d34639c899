#pragma once
// Train records: the composition of locomotives and wagons, the running state
// shared by all of its locomotives, and the status.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"
#include "infra/ids.h"
#include "infra/network_position.h"
#include "commands/command_args.h"
#include "common/entity_manager.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"
#include "network/track_span.h"
#include "rolling/locomotive.h"

namespace ferrovanta {

inline constexpr double kDefaultTrainAccelerationMms2 = 60.0;

// A locomotive of the project, by id, as an element of a composition.
struct LocomotiveVehicle {
    LocomotiveID id;
    bool reversed = false;  // runs backwards within the train

    bool operator==(const LocomotiveVehicle&) const = default;
};

// An unpowered vehicle, described in full inside the composition.
struct Wagon {
    VehicleRepresentation representation;
    double length_mm = 0.0;
    bool triggers_sensors = false;

    bool operator==(const Wagon&) const = default;
};

using Vehicle = std::variant<LocomotiveVehicle, Wagon>;

struct TrainStatus {
    enum class Kind : std::uint8_t { Running = 0, Stopped = 1, Derailed = 2, OffNetwork = 3 };

    Kind kind = Kind::Stopped;
    std::string reason;  // only for Derailed

    static TrainStatus running() { return {Kind::Running, {}}; }
    static TrainStatus stopped() { return {Kind::Stopped, {}}; }
    static TrainStatus derailed(std::string why) { return {Kind::Derailed, std::move(why)}; }
    static TrainStatus off_network() { return {Kind::OffNetwork, {}}; }

    bool operator==(const TrainStatus&) const = default;
};

std::string_view train_status_name(TrainStatus::Kind kind);

// The latest passage of the train over one sensor.
struct SensorPassage {
    double distance_travelled = 0.0;  // the train's odometer at the passage
    SensorID sensor;
    bool forwards = true;

    bool operator==(const SensorPassage&) const = default;
};

struct Train {
    // Stored fields, in the order they are written.
    std::uint32_t id = 0;
    std::string name;
    std::vector<Vehicle> composition;  // front to back
    double speed = 0.0;                // mm/s, the sign is the direction of travel
    double target_speed = 0.0;
    double acceleration = kDefaultTrainAccelerationMms2;  // mm/s², also the braking rate
    NetworkPosition position;                              // the front of the train
    bool forward_direction = true;
    TrainStatus status;
    bool position_lost = false;
    std::optional<double> cruise_speed;

    // Held in memory only; every reader resets them to these values.
    std::vector<TrackSpan> footprint;  // front to back
    double cached_length = 0.0;
    double grade_factor = 1.0;
    double distance_travelled = 0.0;
    std::vector<SensorPassage> sensor_passages;

    bool operator==(const Train&) const = default;
};

using TrainManager = EntityManager<std::uint32_t, Train>;

// A full copy, the fields held in memory included.
inline Train clone_train(const Train& t) { return t; }

// The (locomotive id, reversed) pairs of a composition, front to back; wagons
// are skipped. Empty when the composition holds no locomotive.
std::vector<std::pair<std::uint32_t, bool>> composition_locomotives(const std::vector<Vehicle>& composition);

// See is_finite(const Locomotive&). A non-finite cruise speed would read back
// as none, so it is refused too.
bool is_finite(const Train& train);

// ---------------------------------------------------------------- JSON form

template <>
struct JsonDescription<LocomotiveVehicle> {
    static constexpr auto record =
        json_record("struct variant Vehicle::Locomotive",  //
                    json_field("id", &LocomotiveVehicle::id),
                    json_field("reversed", &LocomotiveVehicle::reversed, JsonFieldKind::Defaulted));
};
FV_JSON_RECORD(LocomotiveVehicle);

template <>
struct JsonDescription<Wagon> {
    static constexpr auto record = json_record("struct Wagon",  //
                                               json_field("representation", &Wagon::representation),
                                               json_field("length_mm", &Wagon::length_mm),
                                               json_field("triggers_sensors", &Wagon::triggers_sensors));
};
FV_JSON_RECORD(Wagon);

// Eleven stored keys in declaration order, "cruise_speed" left out when the
// train has none (and read as none from null too); the fields held in memory
// are never written and every reader leaves them at their initial values.
template <>
struct JsonDescription<Train> {
    static constexpr auto record = json_record(
        "struct Train",  //
        json_field("id", &Train::id),
        json_field("name", &Train::name, JsonFieldKind::Defaulted),
        json_field("composition", &Train::composition, JsonFieldKind::Defaulted),
        json_field("speed", &Train::speed, JsonFieldKind::Defaulted),
        json_field("target_speed", &Train::target_speed, JsonFieldKind::Defaulted),
        json_field("acceleration", &Train::acceleration, JsonFieldKind::Defaulted),
        json_field("position", &Train::position, JsonFieldKind::Defaulted),
        json_field("forward_direction", &Train::forward_direction, JsonFieldKind::Defaulted),
        json_field("status", &Train::status, JsonFieldKind::Defaulted),
        json_field("position_lost", &Train::position_lost, JsonFieldKind::Defaulted),
        json_field("cruise_speed", &Train::cruise_speed, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty));
};
FV_JSON_RECORD(Train);

void json_write(JsonWriter& w, const Vehicle& v);
JsonValue json_value(const Vehicle& v);
bool json_finite(const Vehicle& v);
void json_write(JsonWriter& w, const TrainStatus& s);
JsonValue json_value(const TrainStatus& s);

// Each appends its key and value to the open object.
void write_composition_json(JsonWriter& w, const std::vector<Vehicle>& composition);
void write_train_status_json(JsonWriter& w, const TrainStatus& s);

// A vehicle: an object tagged by "type" anywhere among its keys, or
// ["Locomotive", id, reversed?] / ["Wagon", representation, length_mm, triggers_sensors].
JsonResult<void> json_read(JsonIn& in, Vehicle& v);
// "Running", "Stopped", "OffNetwork", {"Derailed": reason}, or a one-key object
// with null for the three without data.
JsonResult<void> json_read(JsonIn& in, TrainStatus& s);

// Value-route entries of the project loader.
Result<TrainManager> train_manager_from_value(const JsonValue& v);
Result<std::vector<Vehicle>> vehicles_from_value(const JsonValue& v);
Result<TrainStatus> train_status_from_value(const JsonValue& v);

// The "composition" argument of the composition commands; the error is the
// command interface's complete argument error.
Result<std::vector<Vehicle>> composition_from_argument(const CommandArgs& args);

}  // namespace ferrovanta
