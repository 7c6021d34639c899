/*
 * Turns the page's locomotive and train commands into changes and reads of the shared project.
 * Each handler reads its arguments through the JSON records, enters the project and runs a body
 * function, whose result becomes JSON text or an error. Speed, direction, position and status
 * belong to trains, so a locomotive command first looks up the train that holds it. Edits that can
 * be undone push their snapshot before they change anything, then mark the project dirty and tell
 * the listener. When a length or a composition changes, one locomotive is held at its place on the
 * track and the train's head is worked out from it.
 */
#include "commands/rolling.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "commands/dispatcher.h"
#include "json/writer.h"
#include "network/simulated_sensors.h"
#include "project/history.h"
#include "project/shared_project.h"
#include "project/trains.h"
#include "rolling/calibration.h"
#include "rolling/footprint.h"
#include "rolling/rolling.h"
#include "rolling/trajectory.h"
#include "supervisor/supervisor.h"

namespace ferrovanta {

namespace {

struct LocoIdArgs {
    std::uint32_t id = 0;
};
struct UpdateArgs {
    std::uint32_t id = 0;
    LocomotiveDescription description;
};
struct SpeedArgs {
    std::uint32_t id = 0;
    double speed = 0.0;
};
struct StatusArgs {
    std::uint32_t id = 0;
    TrainStatus status;
};
struct FunctionArgs {
    std::uint32_t id = 0;
    std::uint8_t index = 0;
    bool active = false;
};
struct SpeedStepArgs {
    std::uint32_t id = 0;
    double speed_mms = 0.0;
};
struct CompositionArgs {
    std::uint32_t train_id = 0;
    std::vector<Vehicle> composition;
};
struct TrainNameArgs {
    std::uint32_t train_id = 0;
    std::string name;
};
// An empty speed is a valid request: it passes the range check in set_train_cruise_speed_body and
// is stored as empty, replacing any earlier cruise speed.
struct CruiseSpeedArgs {
    std::uint32_t train_id = 0;
    std::optional<double> speed;
};

}  // namespace

template <>
struct JsonDescription<LocomotiveDescription> {
    // The record serves both create_locomotive and update_locomotive; the update reads its id
    // separately from the same arguments. The three optional keys keep "absent" apart from a
    // value: an absent length gives the default for the model, while an absent decoderReversed or
    // gradeSensitivity means the default on create and the stored value on update.
    static constexpr auto record = json_record(
        "create_locomotive",  //
        json_field("name", &LocomotiveDescription::name),
        json_field("address", &LocomotiveDescription::address),
        json_field("forwardDirection", &LocomotiveDescription::forward_direction),
        json_field("scale", &LocomotiveDescription::scale),
        json_field("speedSteps", &LocomotiveDescription::speed_steps),
        json_field("maxSpeed", &LocomotiveDescription::max_speed),
        json_field("calibrationTable", &LocomotiveDescription::calibration_table),
        json_field("functions", &LocomotiveDescription::functions),
        json_field("representation", &LocomotiveDescription::representation),
        json_field("lengthMm", &LocomotiveDescription::length_mm, JsonFieldKind::Optional),
        json_field("decoderReversed", &LocomotiveDescription::decoder_reversed, JsonFieldKind::Optional),
        json_field("gradeSensitivity", &LocomotiveDescription::grade_sensitivity, JsonFieldKind::Optional));
};
template <>
struct JsonDescription<LocoIdArgs> {
    static constexpr auto record = json_record("locomotive id", json_field("id", &LocoIdArgs::id));
};
template <>
struct JsonDescription<SpeedArgs> {
    static constexpr auto record = json_record("set_locomotive_speed",  //
                                               json_field("id", &SpeedArgs::id),
                                               json_field("speed", &SpeedArgs::speed));
};
template <>
struct JsonDescription<StatusArgs> {
    static constexpr auto record = json_record("set_locomotive_status",  //
                                               json_field("id", &StatusArgs::id),
                                               json_field("status", &StatusArgs::status));
};
template <>
struct JsonDescription<FunctionArgs> {
    static constexpr auto record = json_record("set_locomotive_function",  //
                                               json_field("id", &FunctionArgs::id),
                                               json_field("index", &FunctionArgs::index),
                                               json_field("active", &FunctionArgs::active));
};
template <>
struct JsonDescription<SpeedStepArgs> {
    static constexpr auto record = json_record("get_locomotive_speed_steps",  //
                                               json_field("id", &SpeedStepArgs::id),
                                               json_field("speedMms", &SpeedStepArgs::speed_mms));
};
template <>
struct JsonDescription<CompositionArgs> {
    static constexpr auto record = json_record("train composition",  //
                                               json_field("trainId", &CompositionArgs::train_id),
                                               json_field("composition", &CompositionArgs::composition));
};
template <>
struct JsonDescription<TrainNameArgs> {
    static constexpr auto record = json_record("set_train_name",  //
                                               json_field("trainId", &TrainNameArgs::train_id),
                                               json_field("name", &TrainNameArgs::name));
};
template <>
struct JsonDescription<CruiseSpeedArgs> {
    static constexpr auto record = json_record(
        "set_train_cruise_speed",  //
        json_field("trainId", &CruiseSpeedArgs::train_id),
        json_field("speed", &CruiseSpeedArgs::speed, JsonFieldKind::Optional));
};

namespace {

constexpr const char* kNotFinite = "Locomotive values must be finite numbers";

// Absent, zero, negative and NaN lengths all fail the test and take the default. A length of 0 on
// an HO locomotive with no listed model becomes 20000 / 87, about 229.9 mm. The default reads the
// representation and scale from the locomotive, so both must be set before this call.
void apply_length(Locomotive& loco, const std::optional<double>& length_mm) {
    loco.length_mm = length_mm && *length_mm > 0.0 ? *length_mm
                                                   : default_locomotive_length_mm(loco.representation, loco.scale);
}

// Copies the fields that create and update treat alike, moving the strings and tables out of the
// description, which is spent afterwards. The direction, decoder_reversed and grade_sensitivity
// are left to the callers: the first belongs to the train, and the other two have different rules
// when absent.
void apply_description(Locomotive& loco, LocomotiveDescription& d) {
    loco.name = std::move(d.name);
    loco.address = d.address;
    loco.scale = d.scale;
    loco.speed_steps = d.speed_steps;
    loco.max_speed = d.max_speed;
    loco.calibration_table = std::move(d.calibration_table);
    loco.functions = std::move(d.functions);
    loco.representation = std::move(d.representation);
    // Last, because the default length depends on the representation and scale assigned above.
    apply_length(loco, d.length_mm);
}

// Builds a train of a single locomotive, not reversed. The position on track 0, path 0 is a
// placeholder, and the status is left for the caller to set before the train is added.
Train new_train(std::string name, LocomotiveID locomotive) {
    Train train;
    train.name = std::move(name);
    train.composition = {LocomotiveVehicle{locomotive, false}};
    train.acceleration = kDefaultTrainAccelerationMms2;
    train.position = NetworkPosition{TrackID(0), PathID(0), 0.0};
    return train;
}

// Brings every train's stored footprint in line with its current head and composition. Run it
// before reading vehicle places or building views, and again after heads or compositions have
// changed.
void refresh_all_footprints(Project& project) {
    for (auto& [id, train] : project.trains) refresh_train_footprint(train, project.infra, project.locomotives);
}

bool holds_locomotive(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Keeps the ids in composition order and drops the reversed flags. The order matters to anchor_of,
// which takes the first match.
std::vector<std::uint32_t> locomotive_ids(const std::vector<Vehicle>& composition) {
    std::vector<std::uint32_t> out;
    for (const auto& [id, reversed] : composition_locomotives(composition)) out.push_back(id);
    return out;
}

// The first locomotive of the new composition that the train already holds:
// the one whose place on the track the train keeps.
std::optional<std::uint32_t> anchor_of(const std::vector<Vehicle>& composition, const std::vector<std::uint32_t>& old) {
    // The new order decides, not the old one. With old {3, 5} and new {9, 5, 3}, 9 is skipped
    // because the train did not hold it, and 5 is the anchor.
    for (std::uint32_t id : locomotive_ids(composition))
        if (holds_locomotive(old, id)) return id;
    // No locomotive is shared, so there is no place to preserve and the callers leave the train's
    // head where it is.
    return std::nullopt;
}

// Where one locomotive stands and which way it faces, as opposed to the head of its train. It is
// held by value, so it stays valid while trains are changed or removed.
struct Place {
    NetworkPosition position;
    bool forward = true;
};

// Empty when the locomotive has no view; callers then skip the move of the head rather than fail.
// The place reflects the project at the time of the call, so take it before the change it has to
// survive.
std::optional<Place> view_place(const Project& project, std::uint32_t locomotive) {
    const auto view = locomotive_view_by_id(project.locomotives, project.trains, project.infra, locomotive);
    if (!view) return std::nullopt;
    return Place{view->position, view->forward_direction};
}

// For bodies that fail with plain text, which has to be quoted as a JSON string. Success has no
// value to report and replies null.
Result<std::string> text_error(const Result<void>& r) {
    if (!r) return Err(json_string(r.error()));
    return std::string("null");
}

// The counterpart for bodies that fail with a translatable message, which is sent as its own JSON
// form instead of a quoted string.
Result<std::string> message_error(const Result<void, I18nMessage>& r) {
    if (!r) return Err(to_json(r.error()));
    return std::string("null");
}

}  // namespace

// Divides a full-size length in millimetres by the scale ratio. A "BB67000" in N gives 17090 /
// 160, about 106.8 mm; a look that is not a GlbLook, or a model not listed here, counts as 20000
// mm.
double default_locomotive_length_mm(const VehicleRepresentation& representation, Scale scale) {
    double prototype = 20000.0;
    if (const auto* glb = std::get_if<GlbLook>(&representation.look)) {
        if (glb->model == "EAD-X") prototype = 21200.0;
        else if (glb->model == "141-R") prototype = 24130.0;
        else if (glb->model == "BB67000") prototype = 17090.0;
    }
    switch (scale) {
        case Scale::N: return prototype / 160.0;
        case Scale::Z: return prototype / 220.0;
        // HO leaves the switch for the final return, which also gives a scale outside the three
        // cases a defined result.
        case Scale::HO: break;
    }
    return prototype / 87.0;
}

std::string locomotive_not_found_text(LocomotiveID id) {
    return "Locomotive with ID LocomotiveID(" + std::to_string(id.value) + ") not found";
}

// Adds the locomotive together with a train of its own, because speed, status and direction are
// reached through a train. The caller must already hold the project. On success both records exist
// and the new locomotive id is returned.
Result<LocomotiveID> create_locomotive_body(Project& project, LocomotiveDescription description) {
    push_undo_snapshot(project, "history.add_locomotive");
    Locomotive loco;
    // The direction is a property of the train, so it is set aside here and given to the new train
    // below.
    const bool forward = description.forward_direction;
    loco.decoder_reversed = description.decoder_reversed.value_or(false);
    // Zero is a legitimate sensitivity and is kept. Absent, negative and NaN values fail the
    // comparison and take the default.
    loco.grade_sensitivity = description.grade_sensitivity && *description.grade_sensitivity >= 0.0
                                 ? *description.grade_sensitivity
                                 : kDefaultGradeSensitivity;
    apply_description(loco, description);
    // Checked on the finished record, derived length included, and before it is added, so a
    // refused locomotive never enters the collection.
    if (!is_finite(loco)) return Err(std::string(kNotFinite));
    // Copied because the record is moved into the collection on the next line, and the train takes
    // the same name.
    std::string name = loco.name;
    auto id = project.locomotives.add_entity(std::move(loco));
    if (!id) return Err(std::move(id).error());
    Train train = new_train(std::move(name), *id);
    train.forward_direction = forward;
    // The train has only a placeholder position so far, so it starts off the network.
    train.status = TrainStatus::off_network();
    // If the train cannot be added, the locomotive goes too; otherwise a record would remain that
    // no train holds.
    if (auto added = project.trains.add_entity(std::move(train)); !added) {
        (void)project.locomotives.remove_entity(*id);
        return Err(std::move(added).error());
    }
    emit_train_of_locomotive(project, *id);
    project.dirty = true;
    return *id;
}

// Edits a copy and stores it only once it has passed the finite check, so a rejected description
// leaves the stored locomotive as it was. Afterwards the holding train's name and head are
// adjusted to the new record.
Result<void> update_locomotive_body(Project& project, LocomotiveID id, LocomotiveDescription description) {
    push_undo_snapshot(project, "history.update_locomotive");
    // Taken while the stored record still has its old length and the train its old head; this is
    // the place the locomotive must keep once the length changes.
    const std::optional<Place> place = view_place(project, id.value);
    Locomotive* stored = project.locomotives.get(id);
    if (!stored) return Err(locomotive_not_found_text(id));
    Locomotive loco = *stored;
    const bool forward = description.forward_direction;
    // Unlike on create, an absent value here keeps what is stored. The same goes for the
    // sensitivity below, where a negative or NaN value is ignored as well.
    if (description.decoder_reversed) loco.decoder_reversed = *description.decoder_reversed;
    if (description.grade_sensitivity && *description.grade_sensitivity >= 0.0)
        loco.grade_sensitivity = *description.grade_sensitivity;
    apply_description(loco, description);
    if (!is_finite(loco)) return Err(std::string(kNotFinite));
    *stored = std::move(loco);

    // The locomotive stays where it stood; its train's head follows the new length.
    const auto head = place ? train_head_for_locomotive(project, id, place->position, forward) : std::nullopt;
    if (const Train* holder = train_of_locomotive(project.trains, id)) {
        // The lookup gives a read-only train, so its id is used to fetch the one to change.
        Train& train = *project.trains.get(holder->id);
        // The train takes the new name only when this locomotive is the first one in it. In a
        // train holding 4 and then 9, renaming 4 renames the train, while renaming 9 leaves the
        // train's name alone.
        const auto locos = composition_locomotives(train.composition);
        if (!locos.empty() && locos.front().first == id.value) train.name = stored->name;
        if (head) {
            train.position = head->head;
            train.forward_direction = head->forward_direction;
            // The passages were recorded for the former head, which has just been replaced.
            train.sensor_passages.clear();
        }
    }
    emit_train_of_locomotive(project, id);
    project.dirty = true;
    return {};
}

Result<void> delete_locomotive_body(Project& project, LocomotiveID id) {
    push_undo_snapshot(project, "history.delete_locomotive");
    // The trains let go of the locomotive before its record is removed, so no composition is left
    // naming a deleted id. The result is kept because it decides whether a failed delete still
    // counts as a change.
    const bool train_changed = remove_locomotive_from_trains(project, id);
    if (!project.locomotives.remove_entity(id)) {
        // A train that named a locomotive without a record has still changed.
        if (train_changed) project.dirty = true;
        return Err(locomotive_not_found_text(id));
    }
    project.dirty = true;
    // Told only after the record is really gone; the failure path above returns without this
    // notice.
    project.listener->locomotive_removed(id);
    return {};
}

// Sets the target speed of the whole train that holds the locomotive, so any locomotive in a
// multiple-unit train can be used to drive it. It takes no undo snapshot and does not mark the
// project dirty. The caller must already hold the project.
Result<void> apply_locomotive_speed(Project& project, LocomotiveID id, double speed_mms) {
    // Exactly zero is a stop, which is accepted in Edit mode too: there 0.0 goes through and 120.0
    // is refused.
    const bool stopping = speed_mms == 0.0;
    if (!stopping && project.interaction_mode == InteractionMode::Edit)
        return Err(std::string("Locomotives can only be stopped while editing the layout"));
    const Train* holder = train_of_locomotive(project.trains, id);
    if (!holder) return Err(std::string("Locomotive not found"));
    // A target that is not a number would be stored and never reached.
    if (!std::isfinite(speed_mms)) return Err(std::string("Locomotive speed must be a finite number"));
    Train& train = *project.trains.get(holder->id);
    // The command is queued only in Normal mode, but the target below is stored in every mode.
    if (project.mode == ExecutionMode::Normal) project.pending_commands.push_back(SetTrainSpeed{train.id, speed_mms});
    train.target_speed = speed_mms;
    // Only a stopped train is set running; one in another state, such as off the network, keeps
    // its status. A target of zero does not touch the status here either.
    if (!stopping && train.status.kind == TrainStatus::Kind::Stopped) train.status = TrainStatus::running();
    return {};
}

// For callers that do not hold the project yet: the lock lasts until the return, so the checks and
// the change happen under the same hold.
Result<void> apply_locomotive_speed(SharedProject& shared, LocomotiveID id, double speed_mms) {
    auto project = shared.lock();
    return apply_locomotive_speed(*project, id, speed_mms);
}

// A locomotive that no train holds is silently ignored, so the command replies null in that case
// as well. The status applies to the whole train, including its other locomotives.
void set_locomotive_status_body(Project& project, LocomotiveID id, const TrainStatus& status) {
    const Train* holder = train_of_locomotive(project.trains, id);
    if (!holder) return;
    Train& train = *project.trains.get(holder->id);
    set_train_status(train, status, project.infra);
    if (status.kind == TrainStatus::Kind::OffNetwork) {
        // Off the network it can neither travel nor hold blocks.
        forget_locomotive(project.supervisor, train.id, project.infra, *project.listener, *project.log);
    }
}

// Needs only the locomotive's record, not a train, and changes nothing. An unknown id is an error
// rather than step 0.
Result<std::uint8_t> locomotive_speed_step(const Project& project, LocomotiveID id, double speed_mms) {
    const Locomotive* loco = project.locomotives.get(id);
    if (!loco) return Err(locomotive_not_found_text(id));
    return speed_to_dcc_step(*loco, speed_mms);
}

// Records the function's state in the locomotive and queues a command for it. Asking for a state
// it already has leaves the set unchanged but still queues the command.
Result<void> switch_locomotive_function(Project& project, LocomotiveID id, std::uint8_t function, bool active) {
    Locomotive* loco = project.locomotives.get(id);
    if (!loco) return Err(locomotive_not_found_text(id));
    if (active) loco->active_functions.insert(function);
    else loco->active_functions.erase(function);
    // The station only hears it in Normal mode; the step decides that.
    project.pending_commands.push_back(
        SetLocomotiveFunction{id, function, active ? FunctionValue::On : FunctionValue::Off});
    emit_train_of_locomotive(project, id);
    project.dirty = true;
    return {};
}

// Needs a changeable project although it is a read, because the footprints are refreshed first so
// that the views are built from current ones.
std::string all_trains_json(Project& project) {
    refresh_all_footprints(project);
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    // The entries point into the project's own trains, so the text must be finished before the
    // caller lets go of the project.
    for (const auto& [id, train] : project.trains.sorted())
        write_train_view_json(w, build_train_view(*train, project.infra, project.locomotives));
    w.end_array();
    return out;
}

// Replaces a train's vehicles while its anchor stays put on the track. For a train holding {3, 5,
// 8} and a new composition {9, 5, 3}, 5 is the anchor, 9 is taken out of whichever train holds it,
// and 8 leaves to form a train of its own. It enters the shared project itself, so call it without
// holding the project.
Result<void, I18nMessage> set_train_composition(SharedProject& shared, std::uint32_t train_id,
                                                std::vector<Vehicle> composition) {
    shared.with([](Project& p) { push_undo_snapshot(p, "history.edit_train_composition"); });
    auto done = shared.with([&](Project& project) -> Result<void, I18nMessage> {
        if (project.interaction_mode != InteractionMode::Edit) return Err(I18nMessage("train.error.composition_frozen"));
        if (!project.trains.contains(train_id)) return Err(I18nMessage("train.error.train_not_found"));
        // The checks come before any change to the trains. On success the result is the collection
        // of ids in the new composition, used below to find the dropped locomotives.
        auto valid = validate_composition(project, composition);
        if (!valid) return Err(std::move(valid).error());
        // Copied now, because the composition it comes from is overwritten further down and the
        // list is still needed there.
        const std::vector<std::uint32_t> old = locomotive_ids(project.trains.get(train_id)->composition);
        const std::optional<std::uint32_t> anchor = anchor_of(composition, old);

        // The places of the anchor and of the dropped locomotives are read next, so the footprints
        // have to match the old composition first.
        refresh_all_footprints(project);
        const std::optional<Place> anchor_place = anchor ? view_place(project, *anchor) : std::nullopt;
        // A locomotive leaving the train, with the place it had while still coupled; once the
        // composition is replaced that place can no longer be read from the train.
        struct Dropped {
            std::uint32_t id;
            std::optional<Place> place;
        };
        std::vector<Dropped> dropped;
        for (std::uint32_t id : old)
            if (!valid->count(id)) dropped.push_back({id, view_place(project, id)});
        // Status and position_lost are copied out because the trains are changed below, and the
        // dropped locomotives inherit from the train as it was before the edit.
        const Train& before = *project.trains.get(train_id);
        const TrainStatus status = before.status;
        const bool position_lost = before.position_lost;

        // Newcomers leave their former trains before the new composition is stored. Done
        // afterwards, the removal would also take them out of this train.
        for (std::uint32_t id : locomotive_ids(composition))
            if (!holds_locomotive(old, id)) (void)remove_locomotive_from_trains(project, LocomotiveID(id));
        project.trains.get(train_id)->composition = std::move(composition);
        if (anchor_place) {
            // Worked out with the new composition already in place, because the distance from the
            // anchor to the head depends on the vehicles now in front of it. If no head is found,
            // the train keeps its old one.
            if (const auto head = train_head_for_locomotive(project, LocomotiveID(*anchor), anchor_place->position,
                                                            anchor_place->forward)) {
                Train& train = *project.trains.get(train_id);
                train.position = head->head;
                train.forward_direction = head->forward_direction;
                train.sensor_passages.clear();
            }
        }

        for (const Dropped& d : dropped) {
            const Locomotive* loco = project.locomotives.get(LocomotiveID(d.id));
            // A locomotive without a record has no name to give a train: it is left out.
            if (!loco) continue;
            Train train = new_train(loco->name, LocomotiveID(d.id));
            // A locomotive dropped from a running train is left standing, not running; one dropped
            // from a train off the network stays off it.
            train.status = status.kind == TrainStatus::Kind::OffNetwork ? TrainStatus::off_network()
                                                                        : TrainStatus::stopped();
            train.position_lost = position_lost;
            // The new train takes the locomotive's own id when that is free, so dropped locomotive
            // 8 becomes train 8. If a train 8 already exists, the collection assigns another id,
            // which new_id then carries.
            std::uint32_t new_id = d.id;
            if (project.trains.contains(d.id)) {
                auto added = project.trains.add_entity(std::move(train));
                if (!added) continue;
                new_id = *added;
            } else {
                train.id = d.id;
                (void)project.trains.insert_entity(d.id, std::move(train));
            }
            // Without a known place, or off the network, the train keeps the placeholder position
            // from new_train.
            if (status.kind == TrainStatus::Kind::OffNetwork || !d.place) continue;
            if (const auto head = train_head_for_locomotive(project, LocomotiveID(d.id), d.place->position,
                                                            d.place->forward)) {
                Train& placed = *project.trains.get(new_id);
                placed.position = head->head;
                placed.forward_direction = head->forward_direction;
            }
        }

        // The order matters: footprints follow the new heads, the simulated sensors are then
        // worked out from the trains, and the listener hears of the result last.
        refresh_all_footprints(project);
        simulate_sensors_from_trains(project);
        // All trains are published, not just the edited one, since others may have lost a
        // locomotive and new ones may have appeared.
        for (const auto& [id, train] : project.trains.sorted())
            publish_train_update(*train, project.locomotives, project.infra, *project.listener);
        return {};
    });
    // A refused composition returns here, so it does not mark the project dirty.
    if (!done) return done;
    shared.with([](Project& p) { p.dirty = true; });
    return {};
}

// Names can be changed only in Edit mode. The mode is tested before the snapshot, so a refusal for
// that reason adds nothing to the undo history. An empty name is not rejected here.
Result<void, I18nMessage> set_train_name_body(Project& project, std::uint32_t train_id, std::string name) {
    if (project.interaction_mode != InteractionMode::Edit) return Err(I18nMessage("train.error.composition_frozen"));
    push_undo_snapshot(project, "history.rename_train");
    Train* train = project.trains.get(train_id);
    if (!train) return Err(I18nMessage("train.error.train_not_found"));
    train->name = std::move(name);
    publish_train_update(*train, project.locomotives, project.infra, *project.listener);
    project.dirty = true;
    return {};
}

// Stores the cruise speed without touching the train's current target speed, and unlike the rename
// it is accepted in every interaction mode.
Result<void, I18nMessage> set_train_cruise_speed_body(Project& project, std::uint32_t train_id,
                                                      std::optional<double> speed) {
    push_undo_snapshot(project, "history.set_train_speed");
    // Written as a negated range so that NaN is refused along with zero and negative values;
    // infinity is caught by the second test. An empty speed skips the check.
    if (speed && !(*speed > 0.0 && std::isfinite(*speed))) return Err(I18nMessage("train.error.invalid_speed"));
    Train* train = project.trains.get(train_id);
    if (!train) return Err(I18nMessage("train.error.train_not_found"));
    train->cruise_speed = speed;
    publish_train_update(*train, project.locomotives, project.infra, *project.listener);
    project.dirty = true;
    return {};
}

// Shows what set_train_composition would make of the edited train, working on a clone so that the
// project stays untouched. It follows the same anchor rule but takes no snapshot, publishes
// nothing and is not limited to Edit mode. Trains that would lose or gain locomotives are not part
// of the result.
Result<TrainView, I18nMessage> preview_train_composition(const Project& project, std::uint32_t train_id,
                                                         const std::vector<Vehicle>& composition) {
    const Train* stored = project.trains.get(train_id);
    if (!stored) return Err(I18nMessage("train.error.train_not_found"));
    Train copy = clone_train(*stored);
    if (auto valid = validate_composition(project, composition); !valid) return Err(std::move(valid).error());
    const std::optional<std::uint32_t> anchor = anchor_of(composition, locomotive_ids(copy.composition));
    if (anchor) {
        // The train's own head is the fallback if the anchor is not found among the placements.
        Place place{copy.position, copy.forward_direction};
        // Computed from the old composition, which the clone still has at this point; entry i
        // belongs to vehicle i of that composition.
        const std::vector<VehiclePlacement> placements =
            place_vehicles_on_footprint(copy, project.infra, project.locomotives);
        // There may be fewer placements than vehicles, so both lengths bound the loop. Vehicles
        // that are not locomotives give a null pointer and are passed over.
        for (std::size_t i = 0; i < copy.composition.size() && i < placements.size(); ++i) {
            const auto* loco = std::get_if<LocomotiveVehicle>(&copy.composition[i]);
            if (loco && loco->id.value == *anchor) {
                place = {placements[i].position, placements[i].forward_direction};
                break;
            }
        }
        // Replaced only after the search, because the placements are matched by index to the old
        // vehicles; the head below is then computed for the new ones.
        copy.composition = composition;
        const auto [head, forward] = train_head_from_vehicle_position(copy.composition, project.infra,
                                                                      project.locomotives, *anchor, place.position,
                                                                      place.forward);
        copy.position = head;
        copy.forward_direction = forward;
    } else {
        // With no shared locomotive the head and direction stay, and the new vehicles are laid out
        // from there.
        copy.composition = composition;
    }
    // The clone still carries the footprint of the old composition, so it is refreshed before the
    // view is built.
    refresh_train_footprint(copy, project.infra, project.locomotives);
    return build_train_view(copy, project.infra, project.locomotives);
}

// Binds each command name to a handler that replies with JSON text. Most handlers receive the
// project and their parsed arguments through with_managed, and keep the project only while the
// body function runs.
void register_rolling_commands(CommandDispatcher& dispatcher) {
    // ---- locomotives
    (void)dispatcher.add("create_locomotive",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                        LocomotiveDescription args) -> Result<std::string> {
                             auto id = shared.with([&](Project& p) { return create_locomotive_body(p, std::move(args)); });
                             if (!id) return Err(json_string(id.error()));
                             // The bare number is already valid JSON, so the new id needs no
                             // writer.
                             return std::to_string(id->value);
                         }));
    (void)dispatcher.add("update_locomotive", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.managed<SharedProject>();
        if (!shared) return Err(shared.error());
        // The id and the description's keys sit side by side in the same arguments, so the id is
        // read by itself and the rest through the description's record. Both are parsed before the
        // project is entered.
        auto id = ctx.arg<std::uint32_t>("id");
        if (!id) return Err(id.error());
        auto description = ctx.args<LocomotiveDescription>();
        if (!description) return Err(description.error());
        return text_error((*shared)->with([&](Project& p) {
            return update_locomotive_body(p, LocomotiveID(*id), std::move(*description));
        }));
    });
    (void)dispatcher.add("delete_locomotive", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                             LocoIdArgs args) -> Result<std::string> {
        return text_error(shared.with([&](Project& p) { return delete_locomotive_body(p, LocomotiveID(args.id)); }));
    }));
    (void)dispatcher.add("set_locomotive_speed", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                                SpeedArgs args) -> Result<std::string> {
        return text_error(apply_locomotive_speed(shared, LocomotiveID(args.id), args.speed));
    }));
    (void)dispatcher.add("set_locomotive_status",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                        StatusArgs args) -> Result<std::string> {
                             shared.with([&](Project& p) { set_locomotive_status_body(p, LocomotiveID(args.id), args.status); });
                             return std::string("null");
                         }));
    (void)dispatcher.add("set_locomotive_function",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                        FunctionArgs args) -> Result<std::string> {
                             return text_error(shared.with([&](Project& p) {
                                 return switch_locomotive_function(p, LocomotiveID(args.id), args.index, args.active);
                             }));
                         }));
    (void)dispatcher.add("get_locomotive_speed_steps",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                        SpeedStepArgs args) -> Result<std::string> {
                             auto step = shared.with([&](Project& p) {
                                 return locomotive_speed_step(p, LocomotiveID(args.id), args.speed_mms);
                             });
                             if (!step) return Err(json_string(step.error()));
                             return std::to_string(*step);
                         }));

    // ---- trains
    (void)dispatcher.add("get_all_trains", with_managed<SharedProject>([](CommandContext&, SharedProject& shared)
                                                                           -> Result<std::string> {
        // The text is written while the project is held, because all_trains_json reads the trains
        // in place rather than from copies.
        return shared.with([](Project& p) { return all_trains_json(p); });
    }));
    (void)dispatcher.add("set_train_composition",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                        CompositionArgs args) -> Result<std::string> {
                             return message_error(set_train_composition(shared, args.train_id,
                                                                        std::move(args.composition)));
                         }));
    (void)dispatcher.add("set_train_name", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                          TrainNameArgs args) -> Result<std::string> {
        return message_error(
            shared.with([&](Project& p) { return set_train_name_body(p, args.train_id, std::move(args.name)); }));
    }));
    (void)dispatcher.add("set_train_cruise_speed",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                        CruiseSpeedArgs args) -> Result<std::string> {
                             return message_error(shared.with(
                                 [&](Project& p) { return set_train_cruise_speed_body(p, args.train_id, args.speed); }));
                         }));
    (void)dispatcher.add("preview_train_composition",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                        CompositionArgs args) -> Result<std::string> {
                             // The view is a value of its own, so the project is free again before
                             // the JSON is written.
                             auto view = shared.with([&](Project& p) {
                                 return preview_train_composition(p, args.train_id, args.composition);
                             });
                             if (!view) return Err(to_json(view.error()));
                             std::string out;
                             JsonWriter w(out);
                             write_train_view_json(w, *view);
                             return out;
                         }));
}

}  // namespace ferrovanta
