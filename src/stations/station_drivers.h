#pragma once
// The station kinds this program has drivers for: each driver registers its
// builder here. A kind without one runs as the null station.

#include "stations/driver_station.h"

namespace ferrovanta {

void register_station_drivers(StationKinds& kinds);

}  // namespace ferrovanta
