/*
 * Turns change reports into JSON text and hands it to the shell as events. A handler picks a path
 * that names one entry or a whole table and sends the new value for it, or null when the entry is
 * gone. Ready values go through send(), while larger records are written straight into the payload
 * through send_written(). Both drop a failed delivery, because the change itself has already been
 * made. Moved trains use no path and go out as an event of their own.
 */
#include "event_listener/event_listener.h"

#include <cstdint>
#include <fmt/format.h>

#include "json/record.h"
#include "json/writer.h"
#include "rolling/locomotive_view.h"
#include "shell/shell.h"
#include "supervisor/routes.h"

namespace ferrovanta {

namespace {

// The prefix must bring its own closing dot: "infra.blocks.entities." and 12 give
// "infra.blocks.entities.12".
std::string entity_path(std::string_view prefix, std::uint64_t id) { return fmt::format("{}{}", prefix, id); }

// The two enumerations are declared with fixed values by their owner:
// Normal 0, Simulation 1; Edit 0, Manual 1, Auto 2.
std::string_view execution_mode_text(ExecutionMode mode) {
    // Any value other than 0 reads as "Simulation".
    return static_cast<std::uint8_t>(mode) == 0 ? "Normal" : "Simulation";
}

std::string_view interaction_mode_text(InteractionMode mode) {
    // The raw numbers are compared, so renumbering the enumeration would change these texts
    // without a compile error. Any value above 1 reads as "Auto".
    switch (static_cast<std::uint8_t>(mode)) {
        case 0: return "Edit";
        case 1: return "Manual";
        default: return "Auto";
    }
}

// The payload {"path", "value"} with the value written straight from the
// records by `write_value`: the large values (a piece, the joints, the route
// table) never go through a tree of values.
template <class Write>
Result<void> emit_written_update(Shell& shell, std::string_view path, Write&& write_value) {
    std::string payload;
    JsonWriter w(payload);
    w.begin_object();
    w.field_string("path", path);
    w.key("value");
    // The callback must write exactly one complete value, since the key has just been written and
    // the object is closed right after.
    write_value(w);
    w.end_object();
    return shell.emit("project-update", std::move(payload));
}

// Whether the ids ascend strictly, as every rebuild files them: then the
// table can be written as an object as it stands.
bool ascending_ids(const std::vector<Route>& routes) {
    // Starting at 1 lets an empty or single-entry table pass. Equal neighbours fail: 2, 5, 9 is
    // ascending, 2, 5, 5 is not.
    for (std::size_t i = 1; i < routes.size(); ++i)
        if (routes[i].id <= routes[i - 1].id) return false;
    return true;
}

}  // namespace

// Unlike send(), this hands the shell's result back, for a caller that needs to know whether the
// delivery failed.
Result<void> emit_project_update(Shell& shell, std::string_view path, const JsonValue& value) {
    std::string payload;
    JsonWriter w(payload);
    w.begin_object();
    w.field_string("path", path);
    w.key("value");
    write_json_value(w, value);
    w.end_object();
    return shell.emit("project-update", std::move(payload));
}

void ShellEventListener::send(std::string_view path, const JsonValue& value) {
    try {
        (void)emit_project_update(shell_, path, value);
    } catch (...) {
        // A report never fails its caller, which holds the project lock.
    }
}

// The callback runs before this returns, so the handlers' lambdas may capture their arguments by
// reference. The template is private and used only in this source file, so its definition can stay
// out of the header.
template <class Write>
void ShellEventListener::send_written(std::string_view path, Write&& write_value) {
    try {
        (void)emit_written_update(shell_, path, std::forward<Write>(write_value));
    } catch (...) {
        // As send(): the change stands.
    }
}

template <class Record>
void ShellEventListener::send_record(std::string_view path, const Record& record) {
    send_written(path, [&](JsonWriter& w) { json_write(w, record); });
}

// One event goes out per track, changed ones first, so an id in both lists ends as removed.
void ShellEventListener::track_updated(const std::vector<TrackInstance>& changed, const std::vector<TrackID>& removed) {
    for (const auto& track : changed) send_record(entity_path("infra.tracks.entities.", track.id.value), track);
    for (TrackID id : removed) send(entity_path("infra.tracks.entities.", id.value), nullptr);
}

void ShellEventListener::locomotive_updated(const LocomotiveView& view) {
    // As get_all_locomotives writes it.
    send_written(entity_path("locomotives.entities.", view.locomotive.id.value),
                 [&](JsonWriter& w) { write_locomotive_view_json(w, view); });
}

void ShellEventListener::train_updated(const TrainView& view) {
    // As get_all_trains writes it.
    send_written(entity_path("trains.entities.", view.id), [&](JsonWriter& w) { write_train_view_json(w, view); });
}

void ShellEventListener::locomotive_removed(LocomotiveID id) {
    send(entity_path("locomotives.entities.", id.value), nullptr);
}

// Without segments no second event is sent. An empty list differs from that: it is sent as the
// sensor's new value.
void ShellEventListener::sensor_updated(const Sensor& sensor, const std::optional<std::vector<PathSegment>>& segments) {
    send_record(entity_path("infra.sensors.entities.", sensor.id.value), sensor);
    if (segments) send(entity_path("sensorSegments.", sensor.id.value), to_value(*segments));
}

// A sensor is filed under two paths, and both need the null or its segments would stay behind.
void ShellEventListener::sensor_removed(SensorID id) {
    send(entity_path("infra.sensors.entities.", id.value), nullptr);
    send(entity_path("sensorSegments.", id.value), nullptr);
}

void ShellEventListener::block_updated(const Block& block) {
    send_record(entity_path("infra.blocks.entities.", block.id.value), block);
}

void ShellEventListener::block_removed(BlockID id) { send(entity_path("infra.blocks.entities.", id.value), nullptr); }

void ShellEventListener::actuator_updated(const Actuator& actuator) {
    send_record(entity_path("infra.actuators.entities.", actuator.id.value), actuator);
}

void ShellEventListener::actuator_removed(ActuatorID id) {
    send(entity_path("infra.actuators.entities.", id.value), nullptr);
}

// The whole table goes out each time as an array of pairs, so a link that is gone needs no report
// of its own.
void ShellEventListener::connections_updated(const std::vector<PortLink>& connections) {
    send_written("infra.connections", [&](JsonWriter& w) {
        w.begin_array();
        for (const auto& [end, partner] : connections) {
            w.begin_array();
            json_write(w, end);
            json_write(w, partner);
            w.end_array();
        }
        w.end_array();
    });
}

void ShellEventListener::travel_queue_updated(const std::vector<TravelRequest>& queue) {
    send("travels.queued", travel_queue_value(queue));
}

// Replaces the whole table, whereas the two handlers below address a single train's entry under
// the same path.
void ShellEventListener::active_travels_updated(const std::map<std::uint32_t, Travel>& travels) {
    send("travels.active.entities", ferrovanta::active_travels_value(travels));  // qualified: no ADL into an incomplete record
}

void ShellEventListener::active_travel_updated(std::uint32_t train_id, const Travel& travel) {
    send(entity_path("travels.active.entities.", train_id), travel_value(travel));
}

void ShellEventListener::active_travel_removed(std::uint32_t train_id) {
    send(entity_path("travels.active.entities.", train_id), nullptr);
}

void ShellEventListener::travel_finished(const Travel&) {
    // Nothing reads this report: the history goes out whole with finished_travels_updated.
}

void ShellEventListener::finished_travels_updated(const std::vector<Travel>& history) {
    send("travels.finished", finished_travels_value(history));
}

void ShellEventListener::routes_updated(const std::vector<Route>& routes) {
    // Of two routes with one id the later one stays, which the tree sorts out.
    if (!ascending_ids(routes)) return send("infra.routes.entities", routes_value(routes));
    // This relies on the check above: a repeated id would put the same key into the object twice.
    send_written("infra.routes.entities", [&](JsonWriter& w) {
        w.begin_object();
        for (const Route& route : routes) {
            w.id_key(route.id);
            json_write(w, route);
        }
        w.end_object();
    });
}

void ShellEventListener::connectivity_issues_updated(const std::vector<ConnectivityIssue>& issues) {
    send("infra.connectivityIssues", to_value(issues));
}

void ShellEventListener::execution_mode_updated(ExecutionMode mode) { send("mode", JsonValue(execution_mode_text(mode))); }

void ShellEventListener::interaction_mode_updated(InteractionMode mode) {
    send("interaction_mode", JsonValue(interaction_mode_text(mode)));
}

// The path is passed on as given, so the caller must supply it complete.
void ShellEventListener::emit_update(const std::string& path, const JsonValue& value) { send(path, value); }

// All moves of one call share a single event, and an empty list sends none.
void ShellEventListener::trains_moved(const std::vector<TrainMove>& moves) {
    if (moves.empty()) return;
    try {
        std::string payload;
        JsonWriter w(payload);
        write_train_moves_json(w, moves);
        (void)shell_.emit("trains-moved", std::move(payload));
    } catch (...) {
        // As send(): the change stands.
    }
}

// The listener holds a plain reference, so the shell must outlive every copy of the returned
// pointer.
std::shared_ptr<EventListener> make_shell_event_listener(Shell& shell) {
    return std::make_shared<ShellEventListener>(shell);
}

}  // namespace ferrovanta
