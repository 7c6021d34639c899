/*
 * Keeps the map of joined track ends and the saved joint records in step. A joint is two map
 * entries, one from each side, plus a record; link_ports and port_link_remove touch a single
 * entry, so callers use them in pairs. disconnect_port and connect_ports_link change map and
 * records together and only then refresh the track -> block table, because the block searches
 * behind it walk the links.
 */
#include "network/connectivity.h"

#include <algorithm>
#include <utility>

#include "network/blocks.h"

namespace ferrovanta {

std::optional<PortReference> link_ports(Infrastructure& infra, PortReference end, PortReference partner) {
    // An existing entry is left as it is by try_emplace, so the earlier partner can still be read
    // before it is overwritten.
    auto [it, inserted] = infra.derived.port_links.try_emplace(end, partner);
    if (inserted) return std::nullopt;
    const PortReference previous = it->second;
    it->second = partner;
    return previous;
}

std::optional<PortReference> port_link_remove(Infrastructure& infra, PortReference end) {
    auto it = infra.derived.port_links.find(end);
    if (it == infra.derived.port_links.end()) return std::nullopt;
    const PortReference partner = it->second;
    infra.derived.port_links.erase(it);
    return partner;
}

std::optional<PortReference> linked_port(const Infrastructure& infra, PortReference end) {
    auto it = infra.derived.port_links.find(end);
    if (it == infra.derived.port_links.end()) return std::nullopt;
    return it->second;
}

std::vector<PortLink> port_connections(const Infrastructure& infra) {
    std::vector<PortLink> out;
    out.reserve(infra.derived.port_links.size());
    for (const auto& [end, partner] : infra.derived.port_links) out.emplace_back(end, partner);
    return out;
}

void rebuild_port_links(Infrastructure& infra) {
    infra.derived.port_links.clear();
    infra.derived.port_links.reserve(infra.connectivities.size() * 2);
    for (const auto& [id, record] : infra.connectivities.sorted()) {
        (void)link_ports(infra, record->a, record->b);
        (void)link_ports(infra, record->b, record->a);
    }
}

std::vector<PortLink> sorted_port_connections(const Infrastructure& infra) {
    std::vector<PortLink> links = port_connections(infra);
    std::sort(links.begin(), links.end());
    return links;
}

void disconnect_port(Infrastructure& infra, EventListener& listener, PortReference end) {
    // The partner is needed twice more, for the entry of the other side and to recognise the
    // record, so it is taken from the removed entry first.
    const std::optional<PortReference> partner = port_link_remove(infra, end);
    if (!partner) return;
    (void)port_link_remove(infra, *partner);
    for (const auto& [id, record] : infra.connectivities.sorted()) {
        // The record may name the two ends in either order.
        if ((record->a == end && record->b == *partner) || (record->a == *partner && record->b == end)) {
            (void)infra.connectivities.remove_entity(id);
            break;
        }
    }
    rebuild_track_to_block(infra, listener);
    listener.connections_updated(sorted_port_connections(infra));
}

void connect_ports_link(Infrastructure& infra, EventListener& listener, PortReference a, PortReference b,
                        const RouteRebuild& rebuild_routes) {
    // Both ends have to be open before they are linked, or a former partner would still point at
    // `a` or `b`. If the two were already joined to each other, the first call parts them and the
    // second finds an open end.
    disconnect_port(infra, listener, a);
    disconnect_port(infra, listener, b);
    (void)link_ports(infra, a, b);
    (void)link_ports(infra, b, a);
    // `add_entity` takes the first free id at or above the next id, so a file
    // whose next id lags behind its records loses none of them.
    Connectivity record;
    record.a = a;
    record.b = b;
    (void)infra.connectivities.add_entity(std::move(record));
    // The page hears of the routes, then of the track -> block table, then of
    // the joints.
    if (rebuild_routes) rebuild_routes(infra);
    rebuild_track_to_block(infra, listener);
    listener.connections_updated(sorted_port_connections(infra));
}

}  // namespace ferrovanta
