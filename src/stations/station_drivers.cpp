#include "stations/station_drivers.h"

#include "stations/z21/z21_station.h"

namespace ferrovanta {

void register_station_drivers(StationKinds& kinds) {
    register_z21_driver(kinds);
}

}  // namespace ferrovanta
