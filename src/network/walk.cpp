#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "network/connectivity.h"
#include "network/lookups.h"
#include "network/tracks.h"

namespace ferrovanta {

using network_detail::catalog_path;
using network_detail::definition_of;
using network_detail::path_has_end;

namespace {

constexpr std::size_t kMaxWalkSpans = 1000;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

}  // namespace

std::vector<TrackSpan> advance_along_tracks(const Infrastructure& infra, const NetworkPosition& start, bool forward,
                                            double distance, const PreferredPaths& preferred_paths) {
    std::vector<TrackSpan> spans;
    if (!(distance > 0.0)) return spans;
    TrackID track = start.track_id;
    const DefinitionPath* path = catalog_path(infra, start.path_id);
    double a = start.abscissa;
    double remaining = distance;
    // Crossing a piece whose usable range is empty adds no span, so the span
    // limit alone would not end a walk round a closed chain of such pieces:
    // entries into tracks are bounded too, loosely enough that a walk that
    // adds a span on (nearly) every track never reaches this bound first.
    const std::size_t max_entries = kMaxWalkSpans + 2 * infra.tracks.size();
    std::size_t entries = 0;
    while (path && spans.size() < kMaxWalkSpans) {
        const auto range = track_path_length(infra, track, path->id);
        if (!range) break;
        const double scale = track_length_scale(infra, track, path->id);
        double rest = forward ? range->end - a : a - range->start;
        if (!(rest > 0.0)) rest = 0.0;
        // Equality stays on this track: a walk ending exactly at its end does not enter the next one.
        if (scale * rest >= remaining) {
            const double to = forward ? a + remaining / scale : a - remaining / scale;
            spans.push_back(TrackSpan{path->id, a, to, scale, track});
            break;
        }
        if (rest > 0.0) {
            spans.push_back(TrackSpan{path->id, a, forward ? range->end : range->start, scale, track});
            remaining -= scale * rest;
        }
        const PortID exit = forward ? path->to_port : path->from_port;
        const auto entry = linked_port(infra, PortReference{track, exit});
        if (!entry || ++entries > max_entries) break;
        const DefinitionPath* next = nullptr;
        if (auto it = preferred_paths.find(entry->track); it != preferred_paths.end()) {
            const DefinitionPath* preferred = catalog_path(infra, it->second);
            if (path_has_end(preferred, entry->port)) next = preferred;
        }
        if (!next) next = path_through_port(infra, entry->port, entry->track);
        if (!next) break;
        const auto next_range = track_path_length(infra, entry->track, next->id);
        if (!next_range) break;
        forward = next->from_port == entry->port;
        a = forward ? next_range->start : next_range->end;
        track = entry->track;
        path = next;
    }
    return spans;
}

const DefinitionPath* path_through_port(const Infrastructure& infra, PortID port, TrackID track) {
    const TrackInstance* piece = infra.tracks.get(track);
    if (!piece) return nullptr;
    const TrackDefinition* definition = definition_of(infra, *piece);
    if (!definition) return nullptr;
    if (definition->kind == TrackType::Turnout) {
        const DefinitionPath* active = catalog_path(infra, piece->active_path_id);
        if (path_has_end(active, port)) return active;
    }
    // Entered through a leg the setting does not serve, a train trails through
    // on the first path of that leg.
    for (PathID id : definition->paths) {
        const DefinitionPath* path = catalog_path(infra, id);
        if (path_has_end(path, port)) return path;
    }
    return nullptr;
}

std::optional<double> path_turn_radius(const Infrastructure& infra, PathID id) {
    const DefinitionPath* path = catalog_path(infra, id);
    if (!path) return std::nullopt;
    const DefinitionPort* from = infra.catalog->port(path->from_port);
    const DefinitionPort* to = infra.catalog->port(path->to_port);
    if (!from || !to) return std::nullopt;
    const double heading = radians(from->angle + 180.0);
    const double dx = to->x - from->x;
    const double dy = to->y - from->y;
    double turn = std::fmod(to->angle - from->angle - 180.0, 360.0);
    if (turn < 0.0) turn += 360.0;
    const double change = std::min(turn, 360.0 - turn);
    if (change > 0.5) return std::hypot(dx, dy) / (2.0 * std::sin(radians(change / 2.0)));
    const double offset = std::abs(std::cos(heading) * dy - std::sin(heading) * dx);
    const double along = std::cos(heading) * dx + std::sin(heading) * dy;
    // Parallel ends set apart sideways: two equal arcs bending opposite ways.
    if (offset > 0.01) return (along * along + offset * offset) / (4.0 * offset);
    return std::numeric_limits<double>::infinity();
}

}  // namespace ferrovanta
