/*
 * Finds joint ends and block limits whose port the piece's definition does not list, and can move
 * them onto listed ports. Audit and repair both start from used_ports but choose differently: the
 * audit pairs stale ports with free ports, both ascending, while the repair takes the definition's
 * port at the same position as the stale one. A suggestion can therefore differ from what the
 * repair writes. Only rewrite_stale_ports changes ends, and it does not touch the port links made
 * from them.
 */
#include "network/connectivity_audit.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "catalog/track_catalog.h"
#include "network/lookups.h"

namespace ferrovanta {

using network_detail::definition_of;

namespace {

using UsedPorts = std::unordered_map<TrackID, std::vector<PortID>>;

// Every track's used ports (joint ends and block limits), ascending and each
// once, in one pass over the joints and the blocks.
UsedPorts used_ports(const Infrastructure& infra) {
    UsedPorts used;
    used.reserve(infra.tracks.size());
    auto note = [&](const PortReference& end) { used[end.track].push_back(end.port); };
    for (const auto& [id, joint] : infra.connectivities) {
        note(joint.a);
        note(joint.b);
    }
    for (const auto& [id, block] : infra.blocks) {
        note(block.from);
        note(block.to);
    }
    for (auto& [track, ports] : used) {
        // Order and uniqueness both matter later: `names` uses a binary search, and the repair
        // reads a port's index as its position. A port that is both a joint end and a block limit
        // must count once.
        std::sort(ports.begin(), ports.end());
        ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    }
    return used;
}

bool lists(const TrackDefinition& definition, PortID port) {
    return std::find(definition.ports.begin(), definition.ports.end(), port) != definition.ports.end();
}

bool names(const std::vector<PortID>& sorted_ports, PortID port) {
    return std::binary_search(sorted_ports.begin(), sorted_ports.end(), port);
}

// (track, stale port) -> the definition port offered in its place.
using PortTable = std::unordered_map<PortReference, PortID>;

// The audit's suggestions: per track, the stale ports ascending get the free
// ports of the definition ascending, one for one.
PortTable suggestions(const Infrastructure& infra, const UsedPorts& used) {
    PortTable table;
    for (const auto& [track, ports] : used) {
        const TrackDefinition* definition = definition_of(infra, track);
        if (!definition) continue;
        std::vector<PortID> stale;
        for (PortID port : ports)
            if (!lists(*definition, port)) stale.push_back(port);
        if (stale.empty()) continue;
        std::vector<PortID> free;
        for (PortID port : definition->ports)
            if (!names(ports, port)) free.push_back(port);
        std::sort(free.begin(), free.end());
        // With ports 1, 2, 3 defined and 2, 7, 9 used, the stale ports are 7 and 9 and the free
        // ones 1 and 3, so 7 is offered 1 and 9 is offered 3. Stale ports beyond the last free one
        // get no suggestion.
        for (std::size_t i = 0; i < stale.size() && i < free.size(); ++i)
            table.emplace(PortReference{track, stale[i]}, free[i]);
    }
    return table;
}

// The track and piece of a stale end, or null when the end is no issue.
struct StaleEnd {
    const TrackInstance* track = nullptr;
};

StaleEnd stale_end(const Infrastructure& infra, const PortReference& end) {
    const TrackInstance* track = infra.tracks.get(end.track);
    if (!track) return {};
    const TrackDefinition* definition = definition_of(infra, *track);
    if (!definition || lists(*definition, end.port)) return {};
    return {track};
}

ConnectivityIssue issue_for(const PortTable& suggested, std::uint32_t id, const PortReference& end,
                            std::string message) {
    ConnectivityIssue issue;
    issue.id = id;
    issue.track_id = end.track;
    issue.port_id = end.port;
    if (auto it = suggested.find(end); it != suggested.end()) issue.suggested_port_id = it->second;
    issue.message = std::move(message);
    return issue;
}

std::string where(const PortReference& end, const TrackInstance& track) {
    return "Port " + std::to_string(end.port.value) + " not found on track " + std::to_string(end.track.value) +
           " (reference " + track.reference + ")";
}

bool any_stale_end(const Infrastructure& infra) {
    for (const auto& [id, joint] : infra.connectivities)
        if (stale_end(infra, joint.a).track || stale_end(infra, joint.b).track) return true;
    for (const auto& [id, block] : infra.blocks)
        if (stale_end(infra, block.from).track || stale_end(infra, block.to).track) return true;
    return false;
}

}  // namespace

std::vector<ConnectivityIssue> find_connectivity_issues(const Infrastructure& infra) {
    // Most networks have no stale end: the suggestions are only worked out
    // for one that has.
    if (!any_stale_end(infra)) return {};
    std::vector<ConnectivityIssue> issues;
    const PortTable suggested = suggestions(infra, used_ports(infra));
    for (const auto& [id, joint] : infra.connectivities.sorted()) {
        for (const PortReference* end : {&joint->a, &joint->b}) {
            if (const StaleEnd stale = stale_end(infra, *end); stale.track)
                issues.push_back(issue_for(suggested, id, *end, "Connection: " + where(*end, *stale.track)));
        }
    }
    for (const auto& [id, block] : infra.blocks.sorted()) {
        for (const PortReference* end : {&block->from, &block->to}) {
            if (const StaleEnd stale = stale_end(infra, *end); stale.track) {
                // A block limit has no joint record to point to, so these issues share one fixed
                // id and the message carries the block's name.
                issues.push_back(issue_for(suggested, kBlockBoundaryIssueId, *end,
                                           "Block '" + block->name + "' boundary: " + where(*end, *stale.track)));
            }
        }
    }
    return issues;
}

std::vector<ConnectivityIssue> check_connectivity(Infrastructure& infra, EventListener& listener) {
    std::vector<ConnectivityIssue> issues = find_connectivity_issues(infra);
    // Stored before the listener is called, so a listener that reads the findings from the network
    // already sees the new list.
    infra.connectivity_issues = issues;
    listener.connectivity_issues_updated(issues);
    return issues;
}

Result<std::size_t> rewrite_stale_ports(Infrastructure& infra) {
    // Runs over all placed pieces before anything is written, not just those with a stale port:
    // one unknown piece stops the repair even if no joint or block uses it.
    for (TrackID id : infra.tracks.sorted_ids()) {
        const TrackInstance& track = *infra.tracks.get(id);
        if (!definition_of(infra, track)) {
            return Err("Definition not found for " + std::string(vendor_name(track.vendor)) + " " +
                       track.reference);
        }
    }
    PortTable table;
    for (const auto& [track, ports] : used_ports(infra)) {
        const TrackDefinition* definition = definition_of(infra, track);
        // A joint or block limit may name a track that does not exist, which the check above
        // cannot notice, so the definition is tested again. The size test keeps index `i` within
        // the definition's ports below.
        if (!definition || ports.size() > definition->ports.size()) continue;
        std::vector<PortID> given;
        // With definition ports 1, 2, 3 and used ports 1, 5, the stale 5 stands at index 1 and
        // takes port 2. With used ports 2, 5 it would again be given 2, which the track already
        // names, so 5 stays.
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (lists(*definition, ports[i])) continue;
            // Moving onto a port the track already names (or one given to
            // another stale port) would put two ends on it: the stale port
            // stays for the user to see.
            const PortID target = definition->ports[i];
            if (names(ports, target) || std::find(given.begin(), given.end(), target) != given.end()) continue;
            given.push_back(target);
            table.emplace(PortReference{track, ports[i]}, target);
        }
    }
    std::size_t count = 0;
    // Works from a table completed before the first write, so no choice depends on an end already
    // moved. A joint end and a block limit on the same stale port share one entry, move together
    // and count as two.
    auto rewrite = [&](PortReference& end) {
        auto it = table.find(end);
        if (it == table.end()) return;
        end.port = it->second;
        ++count;
    };
    if (table.empty()) return count;
    for (auto& [id, joint] : infra.connectivities) {
        rewrite(joint.a);
        rewrite(joint.b);
    }
    for (auto& [id, block] : infra.blocks) {
        rewrite(block.from);
        rewrite(block.to);
    }
    return count;
}

}  // namespace ferrovanta
