/*
 * Turns trains and the locomotives in them into snapshot views, and writes these as streamed JSON
 * or as JsonValue trees with sorted keys. build_train_view measures the train and places its
 * vehicles; a locomotive's view takes its motion from the train and its place from such
 * placements. For publishing, build_published_views gathers a train's view with those of its
 * locomotives, and publish_views hands them to the listener. same_but_live tells whether two such
 * sets differ in more than where things stand, and live_fields cuts a set down to just that for
 * write_train_moves_json. No state is kept between calls.
 */
#include "rolling/locomotive_view.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <unordered_map>

#include "event_listener/event_listener.h"
#include "network/tracks.h"

namespace ferrovanta {

namespace {

JsonValue float_value(double v) { return std::isfinite(v) ? JsonValue(v) : JsonValue(nullptr); }

// An object from members given in byte order of their names, each once, as
// every builder here lists them: taken as they are, without the sort and the
// copy that JsonValue::object makes for members in any order.
JsonValue sorted_object(JsonValue::Object members) {
    // Checked only in builds with asserts on; under NDEBUG a key out of order goes in unnoticed.
    // Equal keys stand side by side in a sorted list, so comparing neighbours is enough to find a
    // duplicate. Byte order puts a name before a longer one that starts with it: "position" comes
    // before "position_lost".
    assert(std::is_sorted(members.begin(), members.end(),
                          [](const auto& a, const auto& b) { return a.first < b.first; }) &&
           std::adjacent_find(members.begin(), members.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }) == members.end());
    JsonValue out = JsonValue::object();
    out.as_object() = std::move(members);
    return out;
}

// A new member has to go in at its sorted place, here and in write_position, which streams the
// same three keys in the same order.
JsonValue position_value(const NetworkPosition& p) {
    JsonValue::Object members;
    members.reserve(3);
    members.emplace_back("abscissa", float_value(p.abscissa));
    members.emplace_back("path_id", JsonValue(static_cast<std::uint64_t>(p.path_id.value)));
    members.emplace_back("track_id", JsonValue(p.track_id.value));
    return sorted_object(std::move(members));
}

JsonValue placement_value(const VehiclePlacement& v) {
    JsonValue::Object members;
    members.reserve(3);
    members.emplace_back("forward_direction", JsonValue(v.forward_direction));
    members.emplace_back("length_mm", float_value(v.length_mm));
    members.emplace_back("position", position_value(v.position));
    return sorted_object(std::move(members));
}

JsonValue representation_value(const VehicleRepresentation& r) {
    JsonValue::Object members;
    members.reserve(2);
    if (const auto* look = std::get_if<DefaultLook>(&r.look)) {
        members.emplace_back("color", JsonValue(look->color));
        members.emplace_back("type", JsonValue("Default"));
    } else {
        // std::get throws std::bad_variant_access when the look is not a GlbLook, so a third kind
        // of look would need its own branch ahead of this one.
        members.emplace_back("model", JsonValue(std::get<GlbLook>(r.look).model));
        members.emplace_back("type", JsonValue("Glb"));
    }
    return sorted_object(std::move(members));
}

JsonValue vehicle_value(const Vehicle& v) {
    JsonValue::Object members;
    members.reserve(4);
    if (const auto* loco = std::get_if<LocomotiveVehicle>(&v)) {
        members.emplace_back("id", JsonValue(loco->id.value));
        members.emplace_back("reversed", JsonValue(loco->reversed));
        members.emplace_back("type", JsonValue("Locomotive"));
    } else {
        // Whatever is not a locomotive is read as a wagon; another kind of vehicle in the variant
        // would throw here.
        const Wagon& wagon = std::get<Wagon>(v);
        members.emplace_back("length_mm", float_value(wagon.length_mm));
        members.emplace_back("representation", representation_value(wagon.representation));
        members.emplace_back("triggers_sensors", JsonValue(wagon.triggers_sensors));
        // "type" closes both shapes of vehicle: it sorts after "reversed", and after
        // "triggers_sensors" because 'r' comes before 'y'.
        members.emplace_back("type", JsonValue("Wagon"));
    }
    return sorted_object(std::move(members));
}

// The placement of the first Locomotive entry with that id, or the head.
VehiclePlacement placement_of(const Train& train, const std::vector<VehiclePlacement>& placements, LocomotiveID id) {
    // Place i belongs to vehicle i, so both lists must be in composition order. The second bound
    // covers a placement list shorter than the composition; a locomotive beyond its end gets the
    // fallback below.
    for (std::size_t i = 0; i < train.composition.size() && i < placements.size(); ++i) {
        const auto* loco = std::get_if<LocomotiveVehicle>(&train.composition[i]);
        if (loco && loco->id == id) return placements[i];
    }
    // The fallback has length 0 and the train's own direction, so a caller gets a usable place
    // even when the locomotive was not placed.
    return VehiclePlacement{train.position, train.forward_direction, 0.0};
}

bool holds_locomotive(const Train& train, LocomotiveID id) {
    return std::any_of(train.composition.begin(), train.composition.end(), [&](const Vehicle& v) {
        const auto* loco = std::get_if<LocomotiveVehicle>(&v);
        return loco && loco->id == id;
    });
}

// Compares the block under the head with the block of each stretch the train covers. With the head
// in block 3, spans in blocks 3 and 4 give true, and spans in block 3 alone give false.
bool overhangs_block(const Train& train, const Infrastructure& infra, double length) {
    if (train.status.kind == TrainStatus::Kind::OffNetwork) return false;
    const std::optional<BlockID> block = block_of_track(infra, train.position.track_id);
    // A head on a track without a block has no block to overhang, whatever the rest of the train
    // covers.
    if (!block) return false;
    std::vector<TrackSpan> computed;
    const std::vector<TrackSpan>* footprint = &train.footprint;
    // The stored footprint is used only if it still fits the head and the length; otherwise a
    // fresh one is laid into a local. The pointer spares a copy in the first case, and the local
    // is declared outside the branch so that it outlives the loop below.
    if (!footprint_fits(train.footprint, train.position, length)) {
        computed = compute_train_footprint(infra, train.position, train.forward_direction, length);
        footprint = &computed;
    }
    for (const TrackSpan& s : *footprint) {
        // A span of zero length covers no rail, so a train that merely touches the next track does
        // not count as overhanging.
        if (s.from == s.to) continue;
        // Two optionals are compared here: a track in no block yields nullopt, which differs from
        // the head's block, so standing partly on such a track also counts as overhanging.
        if (block_of_track(infra, s.track_id) != block) return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- trains

TrainView build_train_view(const Train& train, const Infrastructure& infra, const LocomotiveManager& locomotives) {
    TrainView view;
    view.id = train.id;
    view.name = train.name;
    view.composition = train.composition;
    // Must be set before the block test below, which lays or checks the footprint with this
    // length.
    view.length_mm = train_length(train.composition, locomotives);
    view.vehicles = place_vehicles_on_footprint(train, infra, locomotives);
    view.front = train.position;
    view.status = train.status;
    view.overhangs_block = overhangs_block(train, infra, view.length_mm);
    view.position_lost = train.position_lost;
    // A NaN or infinite speed is left out and so shows as null. It also keeps the comparison in
    // same_but_live meaningful, since a NaN differs even from itself and would make the train look
    // changed each time.
    if (train.cruise_speed && std::isfinite(*train.cruise_speed)) view.cruise_speed = train.cruise_speed;
    return view;
}

void write_train_view_json(JsonWriter& w, const TrainView& view) {
    w.begin_object();
    w.field_u64("id", view.id);
    w.field_string("name", view.name);
    // No key call comes before this helper or before write_train_status_json below, so both have
    // to write their own keys into the open object.
    write_composition_json(w, view.composition);
    w.field_f64("length_mm", view.length_mm);
    w.key("vehicles");
    w.begin_array();
    for (const VehiclePlacement& v : view.vehicles) {
        w.begin_object();
        w.key("position");
        json_write(w, v.position);
        w.field_bool("forward_direction", v.forward_direction);
        w.field_f64("length_mm", v.length_mm);
        w.end_object();
    }
    w.end_array();
    w.key("front");
    json_write(w, view.front);
    write_train_status_json(w, view.status);
    w.field_bool("overhangs_block", view.overhangs_block);
    w.field_bool("position_lost", view.position_lost);
    w.key("cruise_speed");
    // The key is written even without a cruise speed, so a reader finds null rather than a missing
    // member, as in train_view_value.
    if (view.cruise_speed) w.f64(*view.cruise_speed);
    else w.null();
    w.end_object();
}

// The value form of the same ten members as write_train_view_json; a member added to one has to be
// added to the other. The two arrays are filled first because they are moved into the member list
// at their sorted places.
JsonValue train_view_value(const TrainView& view) {
    JsonValue::Array composition;
    composition.reserve(view.composition.size());
    for (const Vehicle& v : view.composition) composition.push_back(vehicle_value(v));
    JsonValue::Array vehicles;
    vehicles.reserve(view.vehicles.size());
    for (const VehiclePlacement& v : view.vehicles) vehicles.push_back(placement_value(v));
    JsonValue::Object members;
    members.reserve(10);
    // In byte order already, so the object's own sort has nothing to move.
    members.emplace_back("composition", JsonValue(std::move(composition)));
    members.emplace_back("cruise_speed", view.cruise_speed ? float_value(*view.cruise_speed) : JsonValue(nullptr));
    members.emplace_back("front", position_value(view.front));
    members.emplace_back("id", JsonValue(view.id));
    members.emplace_back("length_mm", float_value(view.length_mm));
    members.emplace_back("name", JsonValue(view.name));
    members.emplace_back("overhangs_block", JsonValue(view.overhangs_block));
    members.emplace_back("position_lost", JsonValue(view.position_lost));
    members.emplace_back("status", json_value(view.status));
    members.emplace_back("vehicles", JsonValue(std::move(vehicles)));
    return sorted_object(std::move(members));
}

// ---------------------------------------------------------------- locomotives

LocomotiveView build_locomotive_view(const Locomotive& locomotive, const Train& train,
                                     const VehiclePlacement& placement) {
    // The view copies the record and the motion values, so it stays as it was when the locomotive
    // or the train changes later. The placement must come from this same train, since nothing here
    // checks that they belong together.
    LocomotiveView view;
    view.locomotive = locomotive;
    view.speed = train.speed;
    view.target_speed = train.target_speed;
    view.acceleration = train.acceleration;
    view.position = placement.position;
    view.forward_direction = placement.forward_direction;
    view.status = train.status;
    // Reports how the locomotive is coupled and changes nothing else: forward_direction above is
    // taken from the placement as it is. If the id is listed twice, one reversed entry is enough
    // for true, while placement_of uses the first entry.
    view.reversed_in_train = std::any_of(train.composition.begin(), train.composition.end(), [&](const Vehicle& v) {
        const auto* loco = std::get_if<LocomotiveVehicle>(&v);
        return loco && loco->id == locomotive.id && loco->reversed;
    });
    view.position_lost = train.position_lost;
    view.grade_factor = train.grade_factor;
    return view;
}

// Goes through all trains and keeps the lowest id, so the result does not depend on the order of
// iteration: if trains 9 and 4 both hold the locomotive, 4 wins whichever comes first. The pointer
// leads into the manager, so it must not be used after that train is removed. Null means that no
// train holds the locomotive.
const Train* train_of_locomotive(const TrainManager& trains, LocomotiveID id) {
    const Train* found = nullptr;
    for (const auto& [train_id, train] : trains) {
        if (holds_locomotive(train, id) && (!found || train_id < found->id)) found = &train;
    }
    return found;
}

std::optional<LocomotiveView> locomotive_view_by_id(const LocomotiveManager& locomotives, const TrainManager& trains,
                                                    const Infrastructure& infra, std::uint32_t id) {
    const Locomotive* locomotive = locomotives.get(LocomotiveID(id));
    if (!locomotive) return std::nullopt;
    const Train* train = train_of_locomotive(trains, LocomotiveID(id));
    if (!train) return std::nullopt;
    // The whole train is placed to get at one vehicle, because placement_of matches places to
    // vehicles by index.
    const std::vector<VehiclePlacement> placements = place_vehicles_on_footprint(*train, infra, locomotives);
    return build_locomotive_view(*locomotive, *train, placement_of(*train, placements, LocomotiveID(id)));
}

std::vector<LocomotiveView> all_locomotive_views(const LocomotiveManager& locomotives, const TrainManager& trains,
                                                 const Infrastructure& infra) {
    // Each train is placed once, however many locomotives it holds.
    std::unordered_map<LocomotiveID, const Train*> holder;
    // try_emplace keeps the first entry for an id, and the trains come by ascending id, so a
    // locomotive listed in two trains goes to the lower one. This must agree with
    // train_of_locomotive, or the list and the single view would show different trains.
    for (const auto& [train_id, train] : trains.sorted())
        for (const Vehicle& v : train->composition)
            if (const auto* loco = std::get_if<LocomotiveVehicle>(&v)) holder.try_emplace(loco->id, train);
    // Keyed by the train's address, which holds because the managers do not change during the
    // call. A train is placed when its first locomotive with a record turns up: with locomotives 3
    // and 5 in one train, 3 fills the entry and 5 reuses it.
    std::unordered_map<const Train*, std::vector<VehiclePlacement>> placed;
    std::vector<LocomotiveView> out;
    for (const auto& [id, locomotive] : locomotives.sorted()) {
        auto it = holder.find(id);
        // A locomotive in no train has no motion and no place to show, so it is left out, just as
        // locomotive_view_by_id returns none for it.
        if (it == holder.end()) continue;
        const Train& train = *it->second;
        auto p = placed.find(&train);
        if (p == placed.end()) p = placed.emplace(&train, place_vehicles_on_footprint(train, infra, locomotives)).first;
        out.push_back(build_locomotive_view(*locomotive, train, placement_of(train, p->second, id)));
    }
    return out;
}

void write_locomotive_view_json(JsonWriter& w, const LocomotiveView& view) {
    w.begin_object();
    // Writes into the object opened above, so the record's keys and the train's values end up side
    // by side on one level.
    write_locomotive_fields(w, view.locomotive);
    w.field_f64("speed", view.speed);
    w.field_f64("target_speed", view.target_speed);
    w.field_f64("acceleration", view.acceleration);
    w.key("position");
    json_write(w, view.position);
    w.field_bool("forward_direction", view.forward_direction);
    w.key("status");
    json_write(w, view.status);
    w.field_bool("reversed_in_train", view.reversed_in_train);
    w.field_bool("position_lost", view.position_lost);
    w.field_f64("grade_factor", view.grade_factor);
    w.end_object();
}

// Appends to the caller's list without sorting, so the call itself must stand where
// "representation" belongs among the keys, as it does in locomotive_view_value.
void value_struct_field_representation(JsonValue::Object& members, const VehicleRepresentation& representation) {
    members.emplace_back("representation", representation_value(representation));
}

// The same holds for the key given here: the caller picks the place in the list that fits it.
void value_struct_field_network_position(JsonValue::Object& members, std::string_view key,
                                         const NetworkPosition& position) {
    members.emplace_back(std::string(key), position_value(position));
}

JsonValue locomotive_view_value(const LocomotiveView& view) {
    const Locomotive& l = view.locomotive;
    JsonValue::Array functions;
    functions.reserve(l.functions.size());
    for (const LocoFunction& f : l.functions) functions.push_back(json_value(f));
    JsonValue::Array active;
    active.reserve(l.active_functions.size());
    for (std::uint8_t f : l.active_functions) active.emplace_back(f);
    JsonValue::Array calibration;
    calibration.reserve(l.calibration_table.size());
    for (const CalibrationEntry& e : l.calibration_table) calibration.push_back(json_value(e));

    JsonValue::Object members;
    // Thirteen members come from the record and nine from the train and the placement. They are
    // interleaved by name, so a new one goes in at its sorted place, whichever source it has;
    // "grade_factor" from the train stands before "grade_sensitivity" from the record.
    members.reserve(22);
    members.emplace_back("acceleration", float_value(view.acceleration));
    members.emplace_back("active_functions", JsonValue(std::move(active)));
    members.emplace_back("address", JsonValue(l.address));
    members.emplace_back("calibration_table", JsonValue(std::move(calibration)));
    members.emplace_back("decoder_reversed", JsonValue(l.decoder_reversed));
    members.emplace_back("forward_direction", JsonValue(view.forward_direction));
    members.emplace_back("functions", JsonValue(std::move(functions)));
    members.emplace_back("grade_factor", float_value(view.grade_factor));
    members.emplace_back("grade_sensitivity", float_value(l.grade_sensitivity));
    members.emplace_back("id", JsonValue(l.id.value));
    members.emplace_back("length_mm", float_value(l.length_mm));
    members.emplace_back("max_speed", float_value(l.max_speed));
    members.emplace_back("name", JsonValue(l.name));
    value_struct_field_network_position(members, "position", view.position);
    members.emplace_back("position_lost", JsonValue(view.position_lost));
    value_struct_field_representation(members, l.representation);
    members.emplace_back("reversed_in_train", JsonValue(view.reversed_in_train));
    members.emplace_back("scale", json_value(l.scale));
    members.emplace_back("speed", float_value(view.speed));
    members.emplace_back("speed_steps", JsonValue(l.speed_steps));
    members.emplace_back("status", json_value(view.status));
    members.emplace_back("target_speed", float_value(view.target_speed));
    return sorted_object(std::move(members));
}

// ---------------------------------------------------------------- publishing

PublishedViews build_published_views(const Train& train, const LocomotiveManager& locomotives,
                                     const Infrastructure& infra) {
    PublishedViews out;
    // Built first, because the locomotives' views below take their places from its vehicles; the
    // train is thus placed once for the whole set.
    out.train = build_train_view(train, infra, locomotives);
    // The reversed flag of the pair is not needed: build_locomotive_view works it out from the
    // composition.
    for (const auto& [id, reversed] : composition_locomotives(train.composition)) {
        const Locomotive* locomotive = locomotives.get(LocomotiveID(id));
        if (!locomotive) continue;
        out.locomotives.push_back(
            build_locomotive_view(*locomotive, train, placement_of(train, out.train.vehicles, LocomotiveID(id))));
    }
    return out;
}

// Reads nothing but the views, so a set built earlier can be sent without going back to the train
// or the managers.
void publish_views(const PublishedViews& views, EventListener& listener) {
    listener.train_updated(views.train);
    for (const LocomotiveView& view : views.locomotives) listener.locomotive_updated(view);
}

void publish_train_update(const Train& train, const LocomotiveManager& locomotives, const Infrastructure& infra,
                          EventListener& listener) {
    publish_views(build_published_views(train, locomotives, infra), listener);
}

// Numbers are compared exactly, and speed is not a live field: a front moved from 100 to 120 at
// steady speed gives true, while a speed going from 40.0 to 40.5 gives false. A field added to a
// view has to be compared here unless live_fields carries it, or its change would go unnoticed.
bool same_but_live(const PublishedViews& a, const PublishedViews& b) {
    const TrainView& x = a.train;
    const TrainView& y = b.train;
    // The lengths of the vehicles are shown with their places, but they are
    // no live field of the page: a changed length is a changed train.
    if (x.vehicles.size() != y.vehicles.size()) return false;
    // The sizes were found equal above, so one index serves both lists.
    for (std::size_t i = 0; i < x.vehicles.size(); ++i)
        if (x.vehicles[i].length_mm != y.vehicles[i].length_mm) return false;
    if (x.id != y.id || x.name != y.name || x.composition != y.composition || x.length_mm != y.length_mm ||
        !(x.status == y.status) || x.overhangs_block != y.overhangs_block || x.position_lost != y.position_lost ||
        x.cruise_speed != y.cruise_speed)
        return false;
    if (a.locomotives.size() != b.locomotives.size()) return false;
    // Locomotives are paired by position in the list, so the same ones in another order count as a
    // change.
    for (std::size_t i = 0; i < a.locomotives.size(); ++i) {
        const LocomotiveView& l = a.locomotives[i];
        const LocomotiveView& m = b.locomotives[i];
        if (!(l.locomotive == m.locomotive) || l.speed != m.speed || l.target_speed != m.target_speed ||
            l.acceleration != m.acceleration || !(l.status == m.status) || l.reversed_in_train != m.reversed_in_train ||
            l.position_lost != m.position_lost || l.grade_factor != m.grade_factor)
            return false;
    }
    return true;
}

// Takes the set as an rvalue because the vehicle list is moved out of it; the caller must not rely
// on the train's vehicles afterwards. The locomotives keep their order.
TrainMove live_fields(PublishedViews&& views) {
    TrainMove move;
    move.train_id = views.train.id;
    move.front = views.train.front;
    move.vehicles = std::move(views.train.vehicles);
    move.locomotives.reserve(views.locomotives.size());
    for (const LocomotiveView& view : views.locomotives)
        move.locomotives.push_back({view.locomotive.id.value, view.position, view.forward_direction});
    return move;
}

namespace {

void write_position(JsonWriter& w, const NetworkPosition& p) {
    w.begin_object();
    w.field_f64("abscissa", p.abscissa);
    w.field_u64("path_id", p.path_id.value);
    w.field_u64("track_id", p.track_id.value);
    w.end_object();
}

}  // namespace

// The result is one flat array, not one nested by train: train 4 with locomotives 7 and 9 gives
// three entries, "trains" 4, "locomotives" 7 and "locomotives" 9. No moves give an empty array.
// Inside each object the keys stand in byte order, as in the value forms.
void write_train_moves_json(JsonWriter& w, const std::vector<TrainMove>& moves) {
    w.begin_array();
    for (const TrainMove& move : moves) {
        w.begin_array();
        w.string("trains");
        w.u64(move.train_id);
        w.begin_object();
        w.key("front");
        write_position(w, move.front);
        w.key("vehicles");
        w.begin_array();
        for (const VehiclePlacement& v : move.vehicles) {
            w.begin_object();
            w.field_bool("forward_direction", v.forward_direction);
            w.field_f64("length_mm", v.length_mm);
            w.key("position");
            write_position(w, v.position);
            w.end_object();
        }
        w.end_array();
        w.end_object();
        w.end_array();
        // Starts after the train's entry is closed, so each locomotive becomes an entry of its own
        // beside it.
        for (const LocomotiveMove& l : move.locomotives) {
            w.begin_array();
            w.string("locomotives");
            w.u64(l.id);
            w.begin_object();
            w.field_bool("forward_direction", l.forward_direction);
            w.key("position");
            write_position(w, l.position);
            w.end_object();
            w.end_array();
        }
    }
    w.end_array();
}

}  // namespace ferrovanta
