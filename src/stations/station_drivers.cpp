#include "stations/station_drivers.h"

namespace ferrovanta {

void register_station_drivers(StationKinds&) {}

}  // namespace ferrovanta
