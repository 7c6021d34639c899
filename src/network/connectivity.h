#pragma once
// The port-link map: which track end is joined to which, in one lookup. The
// saved joints are the connectivity records; the map is rebuilt from them and
// kept in step by the joint operations, and every walk reads it.

#include <functional>
#include <optional>
#include <vector>

#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "infra/port_reference.h"

namespace ferrovanta {

// `link_ports`: sets end -> partner (one direction only), replacing an earlier
// partner, which is returned. Reports nothing.
std::optional<PortReference> link_ports(Infrastructure& infra, PortReference end, PortReference partner);
// `port_link_remove`: removes the entry of `end` (one direction only) and
// returns the partner it had.
std::optional<PortReference> port_link_remove(Infrastructure& infra, PortReference end);
// The partner of `end`, or none for an open end.
std::optional<PortReference> linked_port(const Infrastructure& infra, PortReference end);
// The connections list: every entry of the map as (end, partner), so each
// joint appears once from each side; in no defined order.
std::vector<PortLink> port_connections(const Infrastructure& infra);
// Clears the map and links both directions of every connectivity record.
// Records are applied in ascending id, so where two share an end the higher
// id decides its partner. Records naming missing tracks are linked as they are.
void rebuild_port_links(Infrastructure& infra);

// The routes between block ends, rebuilt after a joint is made; commands pass
// the rebuild that also carries the running travels over
// (supervisor/project_travels.h). Empty: nothing to rebuild.
using RouteRebuild = std::function<void(Infrastructure&)>;

// `disconnect_port`: parts the joint at `end` (both map entries and one
// matching record), then refreshes the track -> block table and reports it
// and the connections list. An open end changes and reports nothing. The
// routes are the caller's to rebuild, once after its last call.
void disconnect_port(Infrastructure& infra, EventListener& listener, PortReference end);
// `connect_ports_link`: parts whatever `a` and `b` were joined to, joins
// them (a record under a fresh id), rebuilds the routes and then the
// track -> block table, and reports the connections list. Nothing is checked: the
// ends may be equal or name pieces that do not exist.
void connect_ports_link(Infrastructure& infra, EventListener& listener, PortReference a, PortReference b,
                        const RouteRebuild& rebuild_routes);
// The connections list, ordered by end, for replies that must not depend on
// the map's layout.
std::vector<PortLink> sorted_port_connections(const Infrastructure& infra);

}  // namespace ferrovanta
