/*
 * Finds a route between two positions over pieces that have a single path, and writes path lists
 * as JSON. find_simple_path_between lets one_way follow the linked ports out of each end of the
 * start piece, then picks one of the routes found by allowed tracks, length and the quality of its
 * ends. Segments are listed in travel order, and `from` is greater than `to` where a piece is run
 * against its path.
 */
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "json/writer.h"
#include "network/connectivity.h"
#include "network/lookups.h"
#include "network/tracks.h"

namespace ferrovanta {

using network_detail::catalog_path;
using network_detail::definition_of;

namespace {

using Segments = std::vector<PathSegment>;

// Serves both as the margin for calling two routes equally long and as the limit below which a
// segment counts as a mere touch.
constexpr double kLengthTolerance = 1e-6;  // mm

double total_length(const Segments& segments) {
    double total = 0.0;
    // The absolute value is needed because a piece run backwards has descending bounds: 120 to 20
    // counts as 100.
    for (const PathSegment& s : segments) total += std::abs(s.to - s.from);
    return total;
}

bool longer_than_tolerance(const PathSegment& s) { return std::abs(s.to - s.from) > kLengthTolerance; }

// Of two ways round that are equally long, one that starts or ends on a mere
// touch of a piece is the worse preview.
bool ends_are_real(const Segments& segments) {
    // Needs a non-empty list; routes from one_way have at least the start and the destination
    // segment.
    return longer_than_tolerance(segments.front()) && longer_than_tolerance(segments.back());
}

PathRange usable_range(const Infrastructure& infra, TrackID track, const DefinitionPath& path) {
    // The placed track's own range comes first; the catalogue length is used only when there is
    // none.
    if (auto range = track_path_length(infra, track, path.id)) return *range;
    return PathRange{0.0, path.length};
}

// One way from `from`, leaving its piece through `exit`, over plain pieces
// until the piece of `to`; none when the way ends, forks or comes back.
std::optional<Segments> one_way(const Infrastructure& infra, const NetworkPosition& from, const NetworkPosition& to,
                                const DefinitionPath& start, bool leave_through_from_port) {
    const PathRange start_range = usable_range(infra, from.track_id, start);
    // The first segment runs from the position to the end being left: on a range of 0 to 200 with
    // abscissa 50 it is 50 to 0 through the from port, or 50 to 200 through the other.
    Segments segments{PathSegment{from.track_id, start.id, from.abscissa,
                                  leave_through_from_port ? start_range.start : start_range.end}};
    std::unordered_set<TrackID> visited{from.track_id};
    PortReference exit{from.track_id, leave_through_from_port ? start.from_port : start.to_port};
    while (true) {
        const auto entry = linked_port(infra, exit);
        // Every step must reach a new piece, which also guarantees that the loop ends on a closed
        // ring of track.
        if (!entry || visited.count(entry->track)) return std::nullopt;
        const TrackDefinition* definition = definition_of(infra, entry->track);
        if (!definition || definition->paths.size() != 1) return std::nullopt;
        const DefinitionPath* path = catalog_path(infra, definition->paths.front());
        if (!path) return std::nullopt;
        bool along;
        if (entry->port == path->from_port) along = true;
        else if (entry->port == path->to_port) along = false;
        else return std::nullopt;
        visited.insert(entry->track);
        const PathRange range = usable_range(infra, entry->track, *path);
        // Entering at from_port means running with the path, so the piece starts at range.start;
        // entering at to_port starts it at range.end and leaves through from_port.
        const double entered_at = along ? range.start : range.end;
        if (entry->track == to.track_id) {
            if (path->id != to.path_id) return std::nullopt;
            segments.push_back(PathSegment{entry->track, path->id, entered_at, to.abscissa});
            return segments;
        }
        segments.push_back(PathSegment{entry->track, path->id, entered_at, along ? range.end : range.start});
        exit = PortReference{entry->track, along ? path->to_port : path->from_port};
    }
}

}  // namespace

std::optional<std::vector<PathSegment>> find_simple_path_between(const Infrastructure& infra,
                                                                 const NetworkPosition& from,
                                                                 const NetworkPosition& to,
                                                                 std::optional<std::span<const TrackID>> allowed) {
    const TrackDefinition* from_definition = definition_of(infra, from.track_id);
    if (!from_definition) return std::nullopt;
    const TrackDefinition* to_definition = definition_of(infra, to.track_id);
    if (!to_definition) return std::nullopt;
    if (from_definition->paths.size() > 1 || to_definition->paths.size() > 1) return std::nullopt;
    if (from.track_id == to.track_id) {
        if (from.path_id != to.path_id) return std::nullopt;
        // On one piece the answer is the direct stretch, kept in travel order even when it
        // descends; a way round a loop is not considered.
        return Segments{PathSegment{from.track_id, from.path_id, from.abscissa, to.abscissa}};
    }
    const DefinitionPath* start = catalog_path(infra, from.path_id);
    if (!start) return std::nullopt;

    std::vector<Segments> candidates;
    for (bool leave_through_from_port : {true, false}) {
        if (auto way = one_way(infra, from, to, *start, leave_through_from_port)) candidates.push_back(std::move(*way));
    }
    if (candidates.empty()) return std::nullopt;
    if (allowed) {
        auto is_allowed = [&](const PathSegment& s) {
            return std::find(allowed->begin(), allowed->end(), s.track_id) != allowed->end();
        };
        // `allowed` is a preference, not a filter. The first route that stays wholly inside it
        // wins whatever its length; if neither does, the choice falls through to the length
        // comparison below.
        for (const Segments& candidate : candidates) {
            if (std::all_of(candidate.begin(), candidate.end(), is_allowed)) return candidate;
        }
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const double best_length = total_length(candidates[best]);
        const double length = total_length(candidates[i]);
        // Lengths of 500 and 500.0000001 count as equal, so rounding does not decide; the later
        // route then replaces the earlier one only if both its ends are real and the earlier one's
        // are not.
        if (std::abs(length - best_length) > kLengthTolerance) {
            if (length < best_length) best = i;
        } else if (ends_are_real(candidates[i]) && !ends_are_real(candidates[best])) {
            best = i;
        }
    }
    return std::move(candidates[best]);
}

std::string write_track_path_json(std::span<const TrackPathPair> pairs) {
    std::string out;
    // The reserved size is only an estimate to save reallocations; longer output still fits
    // because the string grows.
    out.reserve(2 + pairs.size() * 32);
    JsonWriter w(out);
    w.begin_array();
    for (const TrackPathPair& pair : pairs) {
        w.begin_array();
        w.u64(pair.track.value);
        w.u64(pair.path.value);
        w.end_array();
    }
    w.end_array();
    return out;
}

std::string write_path_segments_json(std::span<const PathSegment> segments) {
    std::string out;
    out.reserve(2 + segments.size() * 56);
    JsonWriter w(out);
    w.begin_array();
    for (const PathSegment& segment : segments) json_write(w, segment);
    w.end_array();
    return out;
}

}  // namespace ferrovanta
