/*
 * Turns tracks into an ordered list of ramp segments, either from a selection or by walking away
 * from one port, and spreads heights over such a list. A selection is first ordered into a chain,
 * from which a plan reads the end altitudes and the total length. The grading takes the same kind
 * of list and gives each port of its tracks a height. Segments meet exit to entry, so their order
 * and direction matter. Only the grading changes the infrastructure.
 */
#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "elevation/elevation.h"
#include "json/writer.h"
#include "network/connectivity.h"
#include "network/lookups.h"
#include "network/tracks.h"

namespace ferrovanta {

namespace {

using network_detail::catalog_path;

// Any port other than from_port yields from_port, even one on neither end, so callers must pass an
// end of this path.
PortID other_end(const DefinitionPath& path, PortID port) {
    return path.from_port == port ? path.to_port : path.from_port;
}

RampSegment segment_along(const Infrastructure& infra, TrackID track, const DefinitionPath& path, PortID entry) {
    return RampSegment{path.id, entry, other_end(path, entry), ramp_segment_length(infra, track, path.id), track};
}

Result<std::vector<RampSegment>> not_a_chain() { return Err(std::string("ramp.error.not_a_chain")); }

}  // namespace

std::string write_ramp_plan_json(const RampPlan& plan) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("start");
    json_write(w, plan.start);
    w.key("end");
    json_write(w, plan.end);
    w.field_f64("start_altitude", plan.start_altitude);
    w.field_f64("end_altitude", plan.end_altitude);
    w.field_f64("length", plan.length);
    w.key("tracks");
    w.begin_array();
    for (TrackID id : plan.tracks) w.u64(id.value);
    w.end_array();
    w.end_object();
    return out;
}

// The range is scaled by the track's factor: from 10 to 110 at a scale of 1.5 gives 150. A path
// without a range counts as 0, and a reversed range is clamped to 0.
double ramp_segment_length(const Infrastructure& infra, TrackID track, PathID path) {
    const auto range = track_path_length(infra, track, path);
    if (!range) return 0.0;
    return std::max(range->end - range->start, 0.0) * track_length_scale(infra, track, path);
}

// The ports match in either direction, so a and b may be swapped. The first matching path decides:
// if it has no length, the search ends with nothing instead of trying a later path.
std::optional<PortsPath> path_between_ports(const Infrastructure& infra, TrackID track, PortID a, PortID b) {
    const TrackDefinition* definition = network_detail::definition_of(infra, track);
    if (!definition) return std::nullopt;
    for (PathID id : definition->paths) {
        const DefinitionPath* path = catalog_path(infra, id);
        if (!path) continue;
        if ((path->from_port == a && path->to_port == b) || (path->from_port == b && path->to_port == a)) {
            if (!track_path_length(infra, track, id)) return std::nullopt;
            return PortsPath{id, ramp_segment_length(infra, track, id)};
        }
    }
    return std::nullopt;
}

Result<std::vector<RampSegment>> order_ramp_chain(const Infrastructure& infra, std::span<const TrackID> ids) {
    // The set drops duplicate ids and sorts the rest, so the order of the selection has no effect
    // on the chain.
    const std::set<TrackID> sorted(ids.begin(), ids.end());
    if (sorted.empty()) return Err(std::string("ramp.error.empty"));
    for (TrackID id : sorted) {
        if (!infra.tracks.contains(id)) return Err("Track not found: TrackID(" + std::to_string(id.value) + ")");
    }

    if (sorted.size() == 1) {
        const TrackID only = *sorted.begin();
        const DefinitionPath* path = catalog_path(infra, infra.tracks.get(only)->active_path_id);
        if (!path) return Err(std::string("Path not found"));
        return std::vector<RampSegment>{segment_along(infra, only, *path, path->from_port)};
    }

    const std::unordered_set<TrackID> selection(sorted.begin(), sorted.end());
    std::unordered_map<TrackID, std::vector<PortID>> linked;
    std::vector<TrackID> ends;  // ascending, as `sorted` is walked in order
    for (TrackID id : sorted) {
        auto ports = connected_ports_in_set(infra, selection, id);
        // An inner track of a chain is linked to the selection at two ports and an end track at
        // one. No link means an isolated track, three or more a junction.
        if (ports.empty() || ports.size() > 2) return not_a_chain();
        if (ports.size() == 1) ends.push_back(id);
        linked.emplace(id, std::move(ports));
    }
    // A closed ring has no end track and fails here; two separate lines have four and fail too.
    if (ends.size() != 2) return not_a_chain();

    std::vector<RampSegment> chain;
    chain.reserve(sorted.size());
    std::unordered_set<TrackID> in_chain;
    {
        // The end with the lower id comes first: if 3 lies between 5 and 7, the chain runs 5, 3,
        // 7.
        const TrackID first = ends.front();
        const PortID exit = linked.at(first).front();
        const DefinitionPath* path = path_through_port(infra, exit, first);
        if (!path) return not_a_chain();
        chain.push_back(segment_along(infra, first, *path, other_end(*path, exit)));
        in_chain.insert(first);
    }
    while (chain.size() < sorted.size()) {
        const RampSegment& last = chain.back();
        const auto next = linked_port(infra, PortReference{last.track_id, last.exit});
        // Two ends do not prove a single line, since a line beside a separate ring has two as
        // well. The walk then leaves the line before all selected tracks are used, and the
        // selection is refused.
        if (!next || !selection.count(next->track) || in_chain.count(next->track)) return not_a_chain();
        const TrackID track = next->track;
        const PortID entry = next->port;
        const std::vector<PortID>& ports = linked.at(track);
        if (ports.size() == 2) {
            const PortID exit = ports[0] == entry ? ports[1] : ports[0];
            const auto path = path_between_ports(infra, track, entry, exit);
            if (!path) return not_a_chain();
            chain.push_back(RampSegment{path->path_id, entry, exit, path->length, track});
        } else {
            const DefinitionPath* path = path_through_port(infra, entry, track);
            if (!path) return not_a_chain();
            chain.push_back(segment_along(infra, track, *path, entry));
        }
        in_chain.insert(track);
    }
    return chain;
}

// The chain must not be empty, as its first and last segments are read unchecked.
RampPlan plan_of_chain(const Infrastructure& infra, const std::vector<RampSegment>& chain) {
    RampPlan plan;
    plan.start = PortReference{chain.front().track_id, chain.front().entry};
    plan.end = PortReference{chain.back().track_id, chain.back().exit};
    plan.start_altitude = altitude_at_port(infra, plan.start.track, plan.start.port);
    plan.end_altitude = altitude_at_port(infra, plan.end.track, plan.end.port);
    plan.tracks.reserve(chain.size());
    for (const RampSegment& s : chain) {
        plan.length += s.length;
        plan.tracks.push_back(s.track_id);
    }
    return plan;
}

Result<RampPlan> plan_ramp_chain(const Infrastructure& infra, std::span<const TrackID> ids) {
    auto chain = order_ramp_chain(infra, ids);
    if (!chain) return Err(std::move(chain).error());
    return plan_of_chain(infra, *chain);
}

// Height follows distance: from 0 to 30 over segments of 100 and 200 the grade is 0.1, so the
// first segment ends at 10 and the second runs from 10 to 30.
void grade_ramp_altitudes(Infrastructure& infra, std::span<const RampSegment> chain, double start, double end) {
    if (chain.empty()) return;
    double total = 0.0;
    for (const RampSegment& s : chain) total += s.length;
    // Without a measurable length the grade is 0 instead of a division by zero, and all ports get
    // the start height.
    const double grade = total <= std::numeric_limits<double>::epsilon() ? 0.0 : (end - start) / total;
    double distance = 0.0;
    for (const RampSegment& s : chain) {
        const double in = start + grade * distance;
        const double out = in + grade * s.length;
        for (PortID port : ports_of_track(infra, s.track_id)) {
            double value;
            if (port == s.entry) {
                value = in;
            } else if (port == s.exit) {
                value = out;
            } else if (auto from_entry = path_between_ports(infra, s.track_id, s.entry, port)) {
                // A port beside the chain, such as a switch's branch, keeps the same grade: with
                // the entry at 10, a grade of 0.1 and 50 of track it gets 15.
                value = in + grade * from_entry->length;
            } else if (auto from_exit = path_between_ports(infra, s.track_id, s.exit, port)) {
                // Measured back from the exit, so the climb is subtracted.
                value = out - grade * from_exit->length;
            } else {
                value = (in + out) / 2.0;
            }
            set_port_altitude(infra, s.track_id, port, value);
        }
        distance += s.length;
    }
}

// The track whose exit reaches a level still belongs to the result, while a flat track after the
// slope does not. The first track is taken without a test for flatness.
std::vector<RampSegment> trace_ramp_from_port(const Infrastructure& infra, PortID entry, TrackID track) {
    std::vector<RampSegment> out;
    std::unordered_set<TrackID> visited;
    // The insert fails on a track already walked, which ends the walk on a closed ring.
    while (visited.insert(track).second) {
        const DefinitionPath* path = path_through_port(infra, entry, track);
        if (!path) break;
        out.push_back(segment_along(infra, track, *path, entry));
        const PortID exit = out.back().exit;
        const double height = port_altitude(infra, track, exit);
        bool at_level = false;
        // With no levels defined, 0 mm takes their place.
        if (infra.levels.empty()) {
            at_level = altitudes_match(height, 0.0);
        } else {
            for (const auto& [id, level] : infra.levels) {
                if (altitudes_match(height, level.altitude)) {
                    at_level = true;
                    break;
                }
            }
        }
        if (at_level) break;
        const auto next = linked_port(infra, PortReference{track, exit});
        if (!next || track_is_flat(infra, next->track)) break;
        track = next->track;
        entry = next->port;
    }
    return out;
}

}  // namespace ferrovanta
