#pragma once
// The ECoS worker: connects and reconnects, asks for the locomotive list and
// the S88 modules, keeps the connection alive, reads and dispatches what the
// station sends, and drops a connection that falls silent or never delivers
// its list.

#include <stop_token>

#include "stations/ecos/ecos_station.h"

namespace ferrovanta::ecos {

// The body of the thread "ecos-" + station id; returns once `stop` is seen.
void ecos_worker(EcosState& station, std::stop_token stop);

}  // namespace ferrovanta::ecos
