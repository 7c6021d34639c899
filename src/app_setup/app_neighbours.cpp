/*
 * Fills the station kinds with the program's drivers and the event sender at construction, and
 * passes each recompute of the infrastructure to the port-link rebuild.
 */
#include "app_setup/app_neighbours.h"

#include <utility>

#include "network/connectivity.h"
#include "stations/station_drivers.h"

namespace ferrovanta {

AppNeighbours::AppNeighbours(std::optional<SensorEventSender> sensor_events) {
    register_station_drivers(kinds_);
    kinds_.set_event_sender(std::move(sensor_events));
}

const StationKinds& AppNeighbours::station_kinds() { return kinds_; }

void AppNeighbours::recompute_infrastructure(Infrastructure& infra) { rebuild_port_links(infra); }

}  // namespace ferrovanta
