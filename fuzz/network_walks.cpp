// Walks and searches on any network the reader accepts: the links rebuilt,
// every block's track path, segments and directions, a long walk both ways
// from every track and both searches between the first ends. No crash, no
// sanitizer report, and every walk and search ends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "catalog/track_catalog.h"
#include "infra/infrastructure.h"
#include "network/connectivity.h"
#include "network/tracks.h"
#include "project/project_file.h"

using namespace ferrovanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto read = read_infrastructure_str(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!read) return 0;
    Infrastructure& infra = *read;
    auto catalog = std::make_shared<TrackCatalog>();
    reload_track_catalog(*catalog);
    infra.catalog = catalog;
    (void)resolve_track_definitions(infra);
    rebuild_port_links(infra);

    for (BlockID block : infra.blocks.sorted_ids()) {
        (void)block_track_path(infra, block);
        if (auto segments = block_track_segments(infra, block)) {
            for (const BlockSegment& s : *segments) (void)block_direction_on_path(infra, block, s.track_id, s.path_id);
        }
    }
    const auto tracks = infra.tracks.sorted_ids();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const TrackID id = tracks[i];
        const TrackInstance& track = *infra.tracks.get(id);
        // Searching every block for every track grows with the square of the
        // input: a few tracks show what it does.
        if (i < 64) (void)block_of_track(infra, id);
        (void)track_length_scale(infra, id, track.active_path_id);
        for (bool forward : {true, false}) {
            (void)advance_along_tracks(infra, NetworkPosition{id, track.active_path_id, 1.0}, forward, 1e7, {});
        }
        if (auto radius = path_turn_radius(infra, track.active_path_id)) (void)*radius;
    }
    if (tracks.empty()) return 0;
    const TrackDefinition* first = catalog->definition(infra.tracks.get(tracks.front())->definition);
    const TrackDefinition* last = catalog->definition(infra.tracks.get(tracks.back())->definition);
    if (!first || !last || first->ports.empty() || last->ports.empty()) return 0;
    const PortReference from{tracks.front(), first->ports.front()};
    const PortReference to{tracks.back(), last->ports.back()};
    for (bool allow_turnouts : {true, false}) (void)find_track_path(infra, from, to, allow_turnouts);
    const NetworkPosition start{tracks.front(), infra.tracks.get(tracks.front())->active_path_id, 1.0};
    const NetworkPosition end{tracks.back(), infra.tracks.get(tracks.back())->active_path_id, 2.0};
    if (auto segments = find_simple_path_between(infra, start, end)) (void)write_path_segments_json(*segments);
    return 0;
}
