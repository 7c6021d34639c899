/*
 * Fills one table of station drivers at construction, gives it the event sender, and then hands
 * out that same table by reference.
 */
#include "services/app_neighbours.h"

#include <utility>

#include "stations/station_drivers.h"

namespace ferrovanta {

AppNeighbours::AppNeighbours(std::optional<SensorEventSender> sensor_events) {
    register_station_drivers(kinds_);
    kinds_.set_event_sender(std::move(sensor_events));
}

const StationKinds& AppNeighbours::station_kinds() { return kinds_; }

}  // namespace ferrovanta
