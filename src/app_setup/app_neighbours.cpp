#include "app_setup/app_neighbours.h"

#include "network/connectivity.h"

namespace ferrovanta {

void AppNeighbours::recompute_infrastructure(Infrastructure& infra) { rebuild_port_links(infra); }

}  // namespace ferrovanta
