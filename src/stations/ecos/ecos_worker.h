#pragma once
// The ECoS worker: connects and reconnects, asks for the locomotive list and
// the S88 modules, keeps the connection alive, reads and dispatches what the
// station sends, and drops a connection that falls silent or never delivers
// its list.

#include <cstdint>
#include <map>
#include <stop_token>

#include "stations/ecos/ecos_protocol.h"
#include "stations/ecos/ecos_station.h"

namespace ferrovanta::ecos {

// The locomotive list of a reply to queryObjects(10, addr, protocol): each
// address with its protocol and object id. Rows without a readable address of
// 16 bits are skipped; of two rows with one address the later one wins.
std::map<std::uint16_t, EcosLocomotive> read_ecos_locomotive_list(const EcosMessage& message);

// The body of the thread "ecos-" + station id; returns once `stop` is seen.
void ecos_worker(EcosState& station, std::stop_token stop);

}  // namespace ferrovanta::ecos
