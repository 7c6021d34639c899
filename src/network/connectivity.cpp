#include "network/connectivity.h"

namespace ferrovanta {

std::optional<PortReference> link_ports(Infrastructure& infra, PortReference end, PortReference partner) {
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

}  // namespace ferrovanta
