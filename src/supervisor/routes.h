#pragma once
// The route table between block ends: its rebuild from the blocks, the pieces,
// their joints and the catalogue, its JSON form and the list the travel search
// reads. The table is derived data: never saved, rebuilt whenever the network
// changes in a way that can move a block's track path. Everything runs with
// the project lock held.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "json/value.h"
#include "json/writer.h"

namespace ferrovanta {

// `rebuild_routes`: empties the table (its counter keeps growing, so no id is
// given twice while the network is in memory) and adds one route per pair of
// block ends that a way joins, in the order source block, source side, target
// block, target side (ascending block ids, Start before End); the way is the
// first one a breadth-first search over entry ports finds. Then reports every
// route with `routes_updated`, ascending ids. Reads the track -> block table, which must be
// current. Never fails: a pair without a way has no route. When the table is
// as a recent rebuild left it and the graph the searches would walk (blocks,
// joints, the pieces' paths, the track -> block table) is the one that
// rebuild walked, as after an undo that left the network's ways alone, the
// searches would find that table again: it stays as it is, ids included, and
// nothing is reported.
void rebuild_routes(Infrastructure& infra, EventListener& listener);

// The way the rebuild finds from `from` to `to`, searched for that pair alone.
// The rebuild searches once per source end and must give exactly this.
std::optional<std::vector<std::pair<TrackID, PathID>>> find_route_path(const Infrastructure& infra,
                                                                      const BlockEnd& from, const BlockEnd& to);

// The boundary port a block end stands for: the block's `from` for Start, its
// `to` for End. None for a missing block.
std::optional<PortReference> block_end_port(const Infrastructure& infra, const BlockEnd& end);

// `collect_route_refs`: every route of the table, in the table's order.
std::vector<const Route*> collect_route_refs(const Infrastructure& infra);

// The routes in the order the travel search tries them (ascending id), with
// the routes leaving each block end listed once beforehand.
class RouteList {
public:
    RouteList() = default;
    // Every route of the table.
    explicit RouteList(const Infrastructure& infra);
    // These routes, sorted by id.
    explicit RouteList(std::vector<const Route*> routes);

    const std::vector<const Route*>& routes() const { return routes_; }
    // Indices into routes() of the routes leaving `end`, ascending.
    const std::vector<std::uint32_t>& leaving(const BlockEnd& end) const;

private:
    std::vector<const Route*> routes_;
    std::map<BlockEnd, std::vector<std::uint32_t>> leaving_;
};

// ---------------------------------------------------------------- JSON
// {"id":..,"from":{"block_id":..,"side":..},"to":{..},"path":[[track,path],..]}
void json_write(JsonWriter& w, const Route& route);
// The reply of `get_all_routes`: the table as an array, ascending ids.
std::string write_routes_json(const Infrastructure& infra);
// The event value: an object keyed by decimal route id (the later of two
// routes with one id stays).
JsonValue route_value(const Route& route);
JsonValue routes_value(const std::vector<Route>& routes);

}  // namespace ferrovanta
