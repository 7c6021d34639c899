#pragma once
// What the page receives for trains and locomotives: the stored train with
// its length, the placement of every vehicle and whether it overhangs its
// block; the stored locomotive with the motion state of the train that holds
// it and its own place in that train. Views are built on demand under the
// project lock and never stored; each has a JSON text form (command replies,
// and the page's events, keys in the order below) and a value form (keys
// sorted).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "infra/network_position.h"
#include "json/value.h"
#include "json/writer.h"
#include "rolling/footprint.h"
#include "rolling/locomotive.h"
#include "rolling/train.h"

namespace ferrovanta {

struct TrainView {
    std::uint32_t id = 0;
    std::string name;
    std::vector<Vehicle> composition;
    double length_mm = 0.0;
    std::vector<VehiclePlacement> vehicles;
    NetworkPosition front;
    TrainStatus status;
    bool overhangs_block = false;
    bool position_lost = false;
    std::optional<double> cruise_speed;

    bool operator==(const TrainView&) const = default;
};

struct LocomotiveView {
    Locomotive locomotive;
    double speed = 0.0;
    double target_speed = 0.0;
    double acceleration = 0.0;
    NetworkPosition position;
    bool forward_direction = true;
    TrainStatus status;
    bool reversed_in_train = false;
    bool position_lost = false;
    double grade_factor = 1.0;

    bool operator==(const LocomotiveView&) const = default;
};

// Reads the train only: a footprint computed for the block test is not kept.
TrainView build_train_view(const Train& train, const Infrastructure& infra, const LocomotiveManager& locomotives);
void write_train_view_json(JsonWriter& w, const TrainView& view);
JsonValue train_view_value(const TrainView& view);

LocomotiveView build_locomotive_view(const Locomotive& locomotive, const Train& train,
                                     const VehiclePlacement& placement);
// The first train, by ascending id, whose composition holds the locomotive.
const Train* train_of_locomotive(const TrainManager& trains, LocomotiveID id);
// None when the id is unknown or no train's composition holds the locomotive.
std::optional<LocomotiveView> locomotive_view_by_id(const LocomotiveManager& locomotives, const TrainManager& trains,
                                                    const Infrastructure& infra, std::uint32_t id);
// Every locomotive that has a view, by ascending id.
std::vector<LocomotiveView> all_locomotive_views(const LocomotiveManager& locomotives, const TrainManager& trains,
                                                 const Infrastructure& infra);

// The locomotive's thirteen keys, then the train-derived ones.
void write_locomotive_view_json(JsonWriter& w, const LocomotiveView& view);
// The event form, also the value the shell's listener sends.
JsonValue locomotive_view_value(const LocomotiveView& view);

// The event form's field builders: {"type": "Default", "color"} or
// {"type": "Glb", "model"}; {"track_id", "path_id", "abscissa"}.
void value_struct_field_representation(JsonValue::Object& members, const VehicleRepresentation& representation);
void value_struct_field_network_position(JsonValue::Object& members, std::string_view key,
                                         const NetworkPosition& position);

// The train's view at "trains.entities.<id>", then the view of each of its
// locomotives in composition order (a locomotive without record is skipped).
void publish_train_update(const Train& train, const LocomotiveManager& locomotives, const Infrastructure& infra,
                          EventListener& listener);

// What publish_train_update sends, built once: the train's view and the views
// of its locomotives in the order they are sent.
struct PublishedViews {
    TrainView train;
    std::vector<LocomotiveView> locomotives;

    bool operator==(const PublishedViews&) const = default;
};
PublishedViews build_published_views(const Train& train, const LocomotiveManager& locomotives,
                                     const Infrastructure& infra);
void publish_views(const PublishedViews& views, EventListener& listener);

// Where a train that only moved now stands: the fields of its views that
// change at every step (the page's live fields), and nothing else.
struct LocomotiveMove {
    std::uint32_t id = 0;
    NetworkPosition position;
    bool forward_direction = true;
};
struct TrainMove {
    std::uint32_t train_id = 0;
    NetworkPosition front;
    std::vector<VehiclePlacement> vehicles;
    std::vector<LocomotiveMove> locomotives;
};

// True when the two differ at most in the live fields: the train's front and
// vehicles, each locomotive's position and direction.
bool same_but_live(const PublishedViews& a, const PublishedViews& b);
TrainMove live_fields(PublishedViews&& views);

// The moves as the page's live entries, in order: ["trains", id, {"front",
// "vehicles"}] for each train, then ["locomotives", id, {"position",
// "forward_direction"}] for each of its locomotives.
void write_train_moves_json(JsonWriter& w, const std::vector<TrainMove>& moves);

}  // namespace ferrovanta
