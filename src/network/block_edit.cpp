/*
 * Creates blocks and moves the ends of existing ones, taking along the sensors that touched an old
 * end. An update stores the new ends, decides which of them replaces which old one, places both on
 * the block's paths and rewrites the matching sensors. The old track path has to be read before
 * the ends are overwritten, and the sensor lengths before the first sensor moves. The sensor index
 * is then rebuilt ahead of the sensor reports, and the block tables and routes follow last.
 * Creating a block has no sensors to carry, so it goes straight to that last step.
 */
#include "network/block_edit.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "network/blocks.h"
#include "network/lookups.h"

namespace ferrovanta {

using network_detail::catalog_path;
using network_detail::definition_of;
using network_detail::path_has_end;

namespace {

// A sensor end within this distance of a block end lies at it (strictly).
constexpr double kAtEndMm = 0.5;

// The flexible length or the catalogue length; the trims and the real length
// are left out.
std::optional<double> nominal_length(const Infrastructure& infra, TrackID track, PathID path) {
    const TrackInstance* piece = infra.tracks.get(track);
    const DefinitionPath* p = catalog_path(infra, path);
    // The path must be known even for a flexible piece, whose own length would otherwise be
    // enough.
    if (!piece || !p) return std::nullopt;
    return piece->flexible_data ? piece->flexible_data->length : p->length;
}

// Each end has two marks, the nominal one and the one from the piece's length range. With a
// nominal length of 200 and a range of 10 to 190, abscissae 199.6 and 190.3 both lie at the
// to-port, while 195 does not.
bool lies_at(const Infrastructure& infra, const NetworkPosition& position, const PortReference& end) {
    if (position.track_id != end.track) return false;
    const DefinitionPath* path = catalog_path(infra, position.path_id);
    if (!path_has_end(path, end.port)) return false;
    const auto length = nominal_length(infra, position.track_id, position.path_id);
    const auto range = track_path_length(infra, position.track_id, position.path_id);
    if (!length || !range) return false;
    auto near = [&](double mark) { return std::abs(position.abscissa - mark) < kAtEndMm; };
    if (path->from_port == end.port && (near(0.0) || near(range->start))) return true;
    return path->to_port == end.port && (near(*length) || near(range->end));
}

// +1 when `track` first appears in the later half of `tracks`, -1 in the
// earlier half, 0 in the middle or when absent.
int late(const std::vector<TrackID>& tracks, TrackID track) {
    auto it = std::find(tracks.begin(), tracks.end(), track);
    if (it == tracks.end()) return 0;
    const auto i = static_cast<long>(it - tracks.begin());
    // The index counted from the other end. Among five tracks, indexes 0 and 1 give -1, index 2
    // gives 0, and 3 and 4 give +1.
    const auto mirror = static_cast<long>(tracks.size()) - 1 - i;
    return i > mirror ? 1 : i < mirror ? -1 : 0;
}

// Whether the block now runs the other way round from before, judged by
// which new end took the place of which old one.
bool reversed(PortReference of, PortReference ot, PortReference nf, PortReference nt, const std::vector<TrackID>& old,
              const std::vector<TrackID>& now) {
    // Exact port matches weigh double against the hints from track order. If a block from A to B
    // on tracks 1, 2, 3 becomes B to C on 3, 4, 5, one crossed match gives 2 and track 3 adds 1
    // from each list, so the score is 4 and the block counts as reversed. Sensors at B then stay
    // at B, and those at A go to C. A score of 0 keeps the direction.
    const int swapped = int(nf == ot) + int(nt == of) - int(nf == of) - int(nt == ot);
    const int score = 2 * swapped + late(now, of.track) - late(now, ot.track) + late(old, nf.track) -
                      late(old, nt.track);
    return score > 0;
}

// `start` takes the place of `old_from` and `finish` that of `old_to`. When the block was
// reversed, `start` is therefore its new to-end.
struct BlockEnds {
    PortReference old_from, old_to;
    NetworkPosition start, finish;
    bool same_track = false;  // both new ends on one piece
};

// The position `d` into the path from the block end `p`, d being the sensor's
// length up to the cap; none when the path's length is unknown.
std::optional<NetworkPosition> shifted(const Infrastructure& infra, const NetworkPosition& p, double coverage,
                                       bool same_track) {
    const auto length = nominal_length(infra, p.track_id, p.path_id);
    if (!length) return std::nullopt;
    // With both block ends on one piece, each sensor gets at most half of it, so sensors anchored
    // at opposite ends cannot overlap. For a length of 200 and a coverage of 150, d is 100 there
    // and 150 otherwise.
    const double cap = same_track ? *length / 2.0 : *length;
    // `std::min` would hand back a NaN given as its first argument, so that case takes the cap
    // explicitly.
    const double d = std::isnan(coverage) ? cap : std::min(coverage, cap);
    NetworkPosition out = p;
    // An end in the lower half of the path is followed upwards and any other downwards, so the
    // result points into the piece from either end.
    out.abscissa = p.abscissa < *length / 2.0 ? p.abscissa + d : p.abscissa - d;
    return out;
}

void move_sensor(const Infrastructure& infra, Sensor& sensor, const BlockEnds& ends, double coverage) {
    // The old from-end is tested first, so a sensor end that lies at both old ends counts as the
    // from-end only.
    const bool from_of = lies_at(infra, sensor.from, ends.old_from);
    const bool from_ot = !from_of && lies_at(infra, sensor.from, ends.old_to);
    const bool to_of = lies_at(infra, sensor.to, ends.old_from);
    const bool to_ot = !to_of && lies_at(infra, sensor.to, ends.old_to);
    const NetworkPosition& ps = ends.start;
    const NetworkPosition& pe = ends.finish;

    auto set = [&](const NetworkPosition& from, const NetworkPosition& to) {
        sensor.from = from;
        sensor.to = to;
    };
    // One end at a block end, the other `coverage` into the block from it.
    auto anchored = [&](const NetworkPosition& end, bool end_is_from) {
        const auto other = shifted(infra, end, coverage, ends.same_track);
        // Without a length there is no second position, and the sensor keeps both of its old ones.
        if (!other) return;
        if (end_is_from) set(end, *other);
        else set(*other, end);
    };
    // A sensor that spanned the whole block spans the new one. In every case the sensor's own
    // direction is kept: whichever of its ends sat at a block end is the one placed at the
    // replacement.
    if (from_of && to_ot) set(ps, pe);
    else if (from_ot && to_of) set(pe, ps);
    else if (from_of && !to_of && !to_ot) anchored(ps, true);
    else if (!from_of && !from_ot && to_of) anchored(ps, false);
    else if (from_ot && !to_of && !to_ot) anchored(pe, true);
    else if (!from_of && !from_ot && to_ot) anchored(pe, false);
    // Both ends at one old end, or neither at any: the sensor stays.
}

std::vector<SensorID> sensors_of(const Infrastructure& infra, BlockID block) {
    std::vector<SensorID> ids;
    for (const auto& [id, sensor] : infra.sensors.sorted())
        if (sensor->block_id == block) ids.push_back(id);
    return ids;
}

void rebuild_block_data(Infrastructure& infra, EventListener& listener, Log& log, const RouteRebuild& rebuild_routes) {
    compute_block_point_mode(infra, log);
    rebuild_track_to_block(infra, listener);
    // An empty callback leaves the routes as they are. Otherwise it runs after both block tables
    // have been recomputed.
    if (rebuild_routes) rebuild_routes(infra);
}

}  // namespace

Result<BlockID> create_block(Infrastructure& infra, EventListener& listener, Log& log, std::string name, PortReference from,
                             PortReference to, const RouteRebuild& rebuild_routes) {
    Block block;
    block.name = std::move(name);
    block.from = from;
    block.to = to;
    auto id = infra.blocks.add_entity(std::move(block));
    // A refused insertion returns here, before anything is reported or rebuilt.
    if (!id) return id;
    listener.block_updated(*infra.blocks.get(*id));
    rebuild_block_data(infra, listener, log, rebuild_routes);
    return id;
}

Result<void> update_block_boundaries(Infrastructure& infra, EventListener& listener, Log& log, BlockID id, PortReference nf,
                                     PortReference nt, const RouteRebuild& rebuild_routes) {
    Block* block = infra.blocks.get(id);
    if (!block) return Err(std::string("Block not found"));
    // Copies, because the block's own ends are overwritten below while the old ones are still
    // needed to match the sensors.
    const PortReference of = block->from, ot = block->to;
    auto old_tracks = block_track_path(infra, id);
    // When no way was found between the old ends, the list is empty and the direction is judged
    // without its hints.
    const std::vector<TrackID> old = old_tracks ? std::move(*old_tracks) : std::vector<TrackID>{};
    block->from = nf;
    block->to = nt;
    listener.block_updated(*block);

    const std::vector<SensorID> sensors = sensors_of(infra, id);
    // Searched with the new ends already stored. If there is no way between them, the sensors stay
    // put, but the rebuilds and reports below still run.
    if (auto pairs = block_path_pairs(infra, id)) {
        auto new_tracks = block_track_path(infra, id);
        const std::vector<TrackID> now = new_tracks ? std::move(*new_tracks) : std::vector<TrackID>{};
        const bool back = reversed(of, ot, nf, nt, old, now);
        const PortReference start = back ? nt : nf, finish = back ? nf : nt;
        const auto ps = boundary_position_of_port(infra, start.port, start.track, *pairs);
        const auto pe = boundary_position_of_port(infra, finish.port, finish.track, *pairs);
        if (ps && pe) {
            const BlockEnds ends{of, ot, *ps, *pe, nf.track == nt.track};
            // Lengths as the index knew the sensors before they move.
            std::vector<double> coverage;
            for (SensorID s : sensors) coverage.push_back(sensor_coverage_length(infra, s));
            for (std::size_t i = 0; i < sensors.size(); ++i)
                move_sensor(infra, *infra.sensors.get(sensors[i]), ends, coverage[i]);
        }
    }

    // Must follow the moves, since the spans reported below are read from this index. A sensor
    // without spans is reported with none.
    rebuild_sensor_index(infra, log);
    for (SensorID s : sensors) {
        auto spans = infra.derived.sensor_spans.find(s);
        listener.sensor_updated(*infra.sensors.get(s), spans == infra.derived.sensor_spans.end()
                                                           ? std::nullopt
                                                           : std::optional<std::vector<PathSegment>>(spans->second));
    }
    rebuild_block_data(infra, listener, log, rebuild_routes);
    return {};
}

std::optional<NetworkPosition> boundary_position_of_port(const Infrastructure& infra, PortID port, TrackID track,
                                                         const std::vector<TrackPathPair>& pairs) {
    const TrackDefinition* definition = definition_of(infra, track);
    if (!definition) return std::nullopt;
    const DefinitionPath* chosen = nullptr;
    for (const TrackPathPair& pair : pairs) {
        if (pair.track != track) continue;
        const DefinitionPath* path = catalog_path(infra, pair.path);
        // A path the block really runs through is preferred, as a piece can have several paths
        // ending at the same port.
        if (path_has_end(path, port)) {
            chosen = path;
            break;
        }
    }
    for (auto it = definition->paths.begin(); !chosen && it != definition->paths.end(); ++it) {
        const DefinitionPath* path = catalog_path(infra, *it);
        if (path_has_end(path, port)) chosen = path;
    }
    if (!chosen) return std::nullopt;
    const auto length = nominal_length(infra, track, chosen->id);
    if (!length) return std::nullopt;
    return NetworkPosition{track, chosen->id, chosen->from_port == port ? 0.0 : *length};
}

double sensor_coverage_length(const Infrastructure& infra, SensorID id) {
    const Sensor* sensor = infra.sensors.get(id);
    if (!sensor) return 0.0;
    double sum = 0.0;
    if (auto spans = infra.derived.sensor_spans.find(id); spans != infra.derived.sensor_spans.end())
        for (const PathSegment& s : spans->second) sum += std::abs(s.to - s.from);
    if (sum > 0.0) return sum;
    return std::abs(sensor->to.abscissa - sensor->from.abscissa);
}

}  // namespace ferrovanta
