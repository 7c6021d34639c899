#pragma once
// The page's listener: every change report of the project becomes one or more
// "project-update" events {path, value}, and the trains that only moved in a
// step one "trains-moved" event. The records of the network (pieces, blocks,
// sensors, actuators, joints, routes), the trains' and locomotives' views and
// the moves are written straight as their compact text, members in declaration order;
// other values go through a tree of values, members in byte order. The page
// does not depend on the order.
// Reports arrive under the project lock from any thread; the shell's emit only
// enqueues, and a delivery error is dropped: the change stands.

#include <memory>
#include <string_view>

#include "common/result.h"
#include "infra/event_listener.h"
#include "json/value.h"

namespace ferrovanta {

class Shell;

// Sends one "project-update" event with the payload {"path", "value"}.
Result<void> emit_project_update(Shell& shell, std::string_view path, const JsonValue& value);

class ShellEventListener final : public EventListener {
public:
    // The shell lives for the whole run; the listener only borrows it.
    explicit ShellEventListener(Shell& shell) : shell_(shell) {}

    void track_updated(const std::vector<TrackInstance>& changed, const std::vector<TrackID>& removed) override;
    void locomotive_updated(const LocomotiveView& view) override;
    void train_updated(const TrainView& view) override;
    void locomotive_removed(LocomotiveID id) override;
    void sensor_updated(const Sensor& sensor, const std::optional<std::vector<PathSegment>>& segments) override;
    void sensor_removed(SensorID id) override;
    void block_updated(const Block& block) override;
    void block_removed(BlockID id) override;
    void actuator_updated(const Actuator& actuator) override;
    void actuator_removed(ActuatorID id) override;
    void connections_updated(const std::vector<PortLink>& connections) override;
    void travel_queue_updated(const std::vector<TravelRequest>& queue) override;
    void active_travels_updated(const std::map<std::uint32_t, Travel>& travels) override;
    void active_travel_updated(std::uint32_t train_id, const Travel& travel) override;
    void active_travel_removed(std::uint32_t train_id) override;
    void travel_finished(const Travel& travel) override;
    void finished_travels_updated(const std::vector<Travel>& history) override;
    void routes_updated(const std::vector<Route>& routes) override;
    void connectivity_issues_updated(const std::vector<ConnectivityIssue>& issues) override;
    void execution_mode_updated(ExecutionMode mode) override;
    void interaction_mode_updated(InteractionMode mode) override;
    void emit_update(const std::string& path, const JsonValue& value) override;
    // One "trains-moved" event: the page's live entries of every move.
    void trains_moved(const std::vector<TrainMove>& moves) override;

private:
    void send(std::string_view path, const JsonValue& value);
    // The value written by `write_value(JsonWriter&)` rather than built first.
    template <class Write>
    void send_written(std::string_view path, Write&& write_value);
    template <class Record>
    void send_record(std::string_view path, const Record& record);

    Shell& shell_;
};

std::shared_ptr<EventListener> make_shell_event_listener(Shell& shell);

// The event values of records that other subsystems own (rolling stock,
// travels, routes), defined beside those records. A view and a route carry
// their "id"; the queue and the histories are arrays in the order given; the
// active travels an object keyed by train id; the routes an object keyed by
// route id, where of two routes with one id the later one stays.
JsonValue locomotive_view_value(const LocomotiveView& view);
JsonValue travel_value(const Travel& travel);
JsonValue travel_queue_value(const std::vector<TravelRequest>& queue);
JsonValue active_travels_value(const std::map<std::uint32_t, Travel>& travels);
JsonValue finished_travels_value(const std::vector<Travel>& history);
JsonValue routes_value(const std::vector<Route>& routes);

}  // namespace ferrovanta
