/*
 * Works out which stretch of a path a placed piece really uses, and how many real millimetres each
 * unit of that stretch stands for.
 */
#include <limits>

#include "network/lookups.h"
#include "network/tracks.h"

namespace ferrovanta {

using network_detail::catalog_path;

std::optional<PathRange> track_path_length(const Infrastructure& infra, TrackID track, PathID path) {
    const TrackInstance* piece = infra.tracks.get(track);
    if (!piece) return std::nullopt;
    const DefinitionPath* p = catalog_path(infra, path);
    if (!p) return std::nullopt;
    auto trim = [&](PortID port) {
        auto it = piece->port_offsets.find(port);
        return it == piece->port_offsets.end() ? 0.0 : it->second;
    };
    // A flexible piece's own length replaces the catalogue's. Length 200 with trims of 5 and 10
    // gives the range 5 to 190.
    const double length = piece->flexible_data ? piece->flexible_data->length : p->length;
    return PathRange{trim(p->from_port), length - trim(p->to_port)};
}

double track_length_scale(const Infrastructure& infra, TrackID track, PathID path) {
    const TrackInstance* piece = infra.tracks.get(track);
    // Written as a negated comparison so that a NaN length also yields 1.
    if (!piece || !piece->real_length || !(*piece->real_length > 0.0)) return 1.0;
    const auto range = track_path_length(infra, track, path);
    if (!range) return 1.0;
    // A piece trimmed to (almost) nothing keeps scale 1 rather than dividing by zero.
    const double nominal = range->end - range->start;
    // A real length of 370 over a nominal 185 gives 2.0; crossed trims make nominal negative and
    // fall through to 1.
    if (nominal > std::numeric_limits<double>::epsilon()) return *piece->real_length / nominal;
    return 1.0;
}

}  // namespace ferrovanta
