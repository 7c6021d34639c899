/*
 * Enters the ECoS, Lenz and Z21 drivers in the caller's registry; for Lenz the builder is fetched
 * and added here.
 */
#include "stations/station_drivers.h"

#include "stations/ecos/ecos_station.h"
#include "stations/lenz/lenz_station.h"
#include "stations/z21/z21_station.h"

namespace ferrovanta {

void register_station_drivers(StationKinds& kinds) {
    ecos::register_ecos_station(kinds);
    kinds.add(StationKind::Lenz, lenz::lenz_station_builder());
    register_z21_driver(kinds);
}

}  // namespace ferrovanta
