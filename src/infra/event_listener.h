#pragma once
// The project's change reports. Code that changes the model calls the operation
// that fits the change while it holds the project lock; the shell's listener turns
// each report into "project-update" events for the page. A listener must only
// enqueue: it never blocks and never takes the project lock.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "infra/actuator.h"
#include "infra/block.h"
#include "infra/connectivity_issue.h"
#include "infra/ids.h"
#include "infra/path_segment.h"
#include "infra/port_reference.h"
#include "infra/sensor.h"
#include "infra/track_instance.h"
#include "json/value.h"

namespace ferrovanta {

// Records of other subsystems that the reports carry.
struct LocomotiveView;
struct TrainView;
struct TrainMove;
struct TravelRequest;
struct Travel;
struct Route;
enum class ExecutionMode : std::uint8_t;
enum class InteractionMode : std::uint8_t;

using PortLink = std::pair<PortReference, PortReference>;

class EventListener {
public:
    virtual ~EventListener() = default;

    virtual void track_updated(const std::vector<TrackInstance>& changed, const std::vector<TrackID>& removed) = 0;
    virtual void locomotive_updated(const LocomotiveView& view) = 0;
    // The train's whole view, at "trains.entities.<id>".
    virtual void train_updated(const TrainView& view) = 0;
    virtual void locomotive_removed(LocomotiveID id) = 0;
    // `segments` absent: only the sensor changed; present (even empty): its covered track too.
    virtual void sensor_updated(const Sensor& sensor, const std::optional<std::vector<PathSegment>>& segments) = 0;
    virtual void sensor_removed(SensorID id) = 0;
    virtual void block_updated(const Block& block) = 0;
    virtual void block_removed(BlockID id) = 0;
    virtual void actuator_updated(const Actuator& actuator) = 0;
    virtual void actuator_removed(ActuatorID id) = 0;
    virtual void connections_updated(const std::vector<PortLink>& connections) = 0;
    virtual void travel_queue_updated(const std::vector<TravelRequest>& queue) = 0;
    // Keyed by train id.
    virtual void active_travels_updated(const std::map<std::uint32_t, Travel>& travels) = 0;
    virtual void active_travel_updated(std::uint32_t train_id, const Travel& travel) = 0;
    virtual void active_travel_removed(std::uint32_t train_id) = 0;
    virtual void travel_finished(const Travel& travel) = 0;
    virtual void finished_travels_updated(const std::vector<Travel>& history) = 0;
    virtual void routes_updated(const std::vector<Route>& routes) = 0;
    virtual void connectivity_issues_updated(const std::vector<ConnectivityIssue>& issues) = 0;
    virtual void execution_mode_updated(ExecutionMode mode) = 0;
    virtual void interaction_mode_updated(InteractionMode mode) = 0;
    virtual void emit_update(const std::string& path, const JsonValue& value) = 0;
    // Trains of one execution step that only moved since their last whole
    // view: where each and its vehicles and locomotives now stand, in train order.
    virtual void trains_moved(const std::vector<TrainMove>& moves) = 0;
};

// What a project holds until the shell installs its own listener; also a base
// for listeners that care about a few reports only.
class NullEventListener : public EventListener {
public:
    void track_updated(const std::vector<TrackInstance>&, const std::vector<TrackID>&) override {}
    void locomotive_updated(const LocomotiveView&) override {}
    void train_updated(const TrainView&) override {}
    void locomotive_removed(LocomotiveID) override {}
    void sensor_updated(const Sensor&, const std::optional<std::vector<PathSegment>>&) override {}
    void sensor_removed(SensorID) override {}
    void block_updated(const Block&) override {}
    void block_removed(BlockID) override {}
    void actuator_updated(const Actuator&) override {}
    void actuator_removed(ActuatorID) override {}
    void connections_updated(const std::vector<PortLink>&) override {}
    void travel_queue_updated(const std::vector<TravelRequest>&) override {}
    void active_travels_updated(const std::map<std::uint32_t, Travel>&) override {}
    void active_travel_updated(std::uint32_t, const Travel&) override {}
    void active_travel_removed(std::uint32_t) override {}
    void travel_finished(const Travel&) override {}
    void finished_travels_updated(const std::vector<Travel>&) override {}
    void routes_updated(const std::vector<Route>&) override {}
    void connectivity_issues_updated(const std::vector<ConnectivityIssue>&) override {}
    void execution_mode_updated(ExecutionMode) override {}
    void interaction_mode_updated(InteractionMode) override {}
    void emit_update(const std::string&, const JsonValue&) override {}
    void trains_moved(const std::vector<TrainMove>&) override {}
};

// A shared do-nothing listener for freshly built or read networks.
std::shared_ptr<EventListener> null_event_listener();

}  // namespace ferrovanta
