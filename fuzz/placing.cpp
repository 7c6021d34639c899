// Placing pieces, bending flexible track and rebuilding the derived network
// data from any input. The first byte picks what the rest is:
//   'p'  the arguments of place_track_instance (and add_track_instance), then
//        the placement on a small project of three straights;
//   'f'  the arguments of update_flexible_track_path, then the shape stored,
//        written and read back;
//   anything else: a network in the snapshot form, read and rebuilt by
//        recompute_infrastructure.
// No crash and no sanitizer report; a stored shape always writes a project
// that reads back, and the track -> block table agrees with fresh searches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/track_catalog.h"
#include "commands/tracks.h"
#include "infra/infrastructure.h"
#include "network/blocks.h"
#include "network/flexible_track.h"
#include "network/tracks.h"
#include "project/project.h"
#include "project/project_file.h"

using namespace ferrovanta;

namespace {

Project small_project() {
    Project project = create_default_project();
    reload_track_catalog(project);
    const TrackDefinition* straight = project.infra.catalog->find_definition(Vendor::Generic, "002");
    for (int i = 0; i < 3; ++i) {
        TrackInstance t;
        t.reference = straight->reference;
        t.definition = straight->id;
        t.active_path_id = straight->paths.front();
        (void)project.infra.tracks.add_entity(std::move(t));
    }
    return project;
}

void must(bool holds) {
    if (!holds) std::abort();
}

void place(std::string_view text) {
    auto value = parse_json(text);
    if (!value) return;
    (void)read_args<AddTrackArgs>(CommandArgs("add_track_instance", *value));
    auto args = read_args<PlaceTrackArgs>(CommandArgs("place_track_instance", *value));
    if (!args) return;
    Project project = small_project();
    if (!place_track_body(project, *args)) return;
    std::string saved;
    must(static_cast<bool>(write_project_json_compact(project, saved)));
    must(static_cast<bool>(read_project_str(saved)));
}

void bend(std::string_view text) {
    auto value = parse_json(text);
    if (!value) return;
    auto args = read_args<FlexiblePathArgs>(CommandArgs("update_flexible_track_path", *value));
    if (!args) return;
    auto data = measured_flexible_data(std::move(args->path));
    if (!data) return;
    Project project = small_project();
    NullEventListener listener;
    must(static_cast<bool>(set_flexible_track_path(project.infra, listener, TrackID(0), std::move(*data))));
    std::string saved;
    must(static_cast<bool>(write_project_json_compact(project, saved)));
    must(static_cast<bool>(read_project_str(saved)));
}

void rebuild(std::string_view text) {
    auto read = read_infrastructure_str(text);
    if (!read) return;
    Infrastructure& infra = *read;
    auto catalog = std::make_shared<TrackCatalog>();
    reload_track_catalog(*catalog);
    infra.catalog = catalog;
    (void)resolve_track_definitions(infra);
    NullEventListener listener;
    Log log;
    recompute_infrastructure(infra, listener, log, {});
    // A fresh search per track grows with the square of the input: a few
    // tracks show whether the table agrees.
    const auto tracks = infra.tracks.sorted_ids();
    for (std::size_t i = 0; i < tracks.size() && i < 32; ++i) {
        auto it = infra.derived.track_to_block.find(tracks[i]);
        const std::optional<BlockID> stored =
            it == infra.derived.track_to_block.end() ? std::nullopt : std::optional<BlockID>(it->second);
        must(stored == block_of_track(infra, tracks[i]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0]) {
        case 'p': place(rest); break;
        case 'f': bend(rest); break;
        default: rebuild(rest); break;
    }
    return 0;
}
