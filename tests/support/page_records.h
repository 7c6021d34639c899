#pragma once
// Records as the page receives them from the headless program: a record's JSON
// form, a port end, the connections list, and the "project-update" event of a
// stored entity.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "infra/port_reference.h"
#include "support/headless_program.h"

namespace ferrovanta::testing {

template <class T>
nlohmann::json as_json(const T& record) {
    return nlohmann::json::parse(to_json(record));
}

inline nlohmann::json end_json(PortReference end) {
    return nlohmann::json{{"track", end.track.value}, {"port", end.port.value}};
}

// The connections list: both directions of every joint, ordered by end.
inline nlohmann::json page_links(const std::vector<std::pair<PortReference, PortReference>>& joints) {
    std::vector<std::pair<PortReference, PortReference>> both;
    for (const auto& [x, y] : joints) {
        both.emplace_back(x, y);
        both.emplace_back(y, x);
    }
    std::sort(both.begin(), both.end());
    nlohmann::json out = nlohmann::json::array();
    for (const auto& [end, partner] : both) out.push_back(nlohmann::json::array({end_json(end), end_json(partner)}));
    return out;
}

// "<collection>.entities.<id>" with the record's JSON form.
template <class T>
ProgramEvent entity_event(const std::string& collection, const T& record) {
    return {collection + ".entities." + std::to_string(record.id.value), as_json(record)};
}

}  // namespace ferrovanta::testing
