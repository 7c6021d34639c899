#pragma once
// Finding one's way along the laid track: the usable stretch of a path on a
// placed piece and its real-length scale, walks along the network, the
// tracks between a block's two ends and the track-level path searches. All of
// them read the network only and are called with the project lock held.

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result.h"
#include "infra/infrastructure.h"
#include "infra/network_position.h"
#include "infra/path_segment.h"
#include "infra/port_reference.h"
#include "network/track_span.h"

namespace ferrovanta {

struct DefinitionPath;

// ---- lengths

// The usable range of a path on a placed piece, in abscissae (mm from the
// path's from-port end): the trims at its two ports taken off the flexible or
// catalogue length. Not clamped: trims that cross give end < start.
struct PathRange {
    double start = 0.0;
    double end = 0.0;

    friend bool operator==(const PathRange&, const PathRange&) = default;
};

// `track_path_length`: none when the track or the catalogue path is unknown
// (the path need not belong to the piece's own definition).
std::optional<PathRange> track_path_length(const Infrastructure& infra, TrackID track, PathID path);
// `track_length_scale`: real mm per nominal mm on that path of that piece;
// 1.0 without a usable real length. Allocates nothing.
double track_length_scale(const Infrastructure& infra, TrackID track, PathID path);

// ---- walking

// Path to follow per track where a caller knows the way (a travel's route).
using PreferredPaths = std::unordered_map<TrackID, PathID>;

// `advance_along_tracks`: the spans that `distance` real mm cover from
// `start`, along the start path's direction when `forward`, following the
// port links and the turnouts' settings. Never fails: a walk that ends early
// (open end, unknown track or path, 1,000 spans) is told by its spans alone.
std::vector<TrackSpan> advance_along_tracks(const Infrastructure& infra, const NetworkPosition& start, bool forward,
                                            double distance, const PreferredPaths& preferred_paths);
// `path_through_port`: the path a train takes entering `track` through
// `port`: a turnout's active path when it has that end, else the first path of
// the definition that has it. Null when none does or the piece is unknown.
const DefinitionPath* path_through_port(const Infrastructure& infra, PortID port, TrackID track);
// `path_turn_radius`: mm, +infinity for a straight path; for an S-bend the
// radius of each of its two arcs. None when the path or a port is unknown.
std::optional<double> path_turn_radius(const Infrastructure& infra, PathID path);

// ---- block track paths

// Which path of a track a block or a search uses.
struct TrackPathPair {
    TrackID track;
    PathID path;

    friend bool operator==(const TrackPathPair&, const TrackPathPair&) = default;
};

// One stretch of a block: the usable range of the path on the track (not
// reordered by direction), whether the block runs along the path's own
// direction, and the track's real-length scale.
struct BlockSegment {
    TrackID track_id;
    PathID path_id;
    double start = 0.0;
    double end = 0.0;
    bool forward = true;
    double length_scale = 1.0;

    friend bool operator==(const BlockSegment&, const BlockSegment&) = default;
};

// `block_path_pairs`: the fewest-tracks way from the block's `from` end to its
// `to` end (its last track's exit, or the end beyond that joint), or the
// search's error text.
Result<std::vector<TrackPathPair>> block_path_pairs(const Infrastructure& infra, BlockID block);
// `block_track_path`: the block's tracks in order, each once, with a far-side
// `to` track last; refuses a block that holds a turnout piece.
Result<std::vector<TrackID>> block_track_path(const Infrastructure& infra, BlockID block);
// `block_track_segments`: one segment per pair; none on any failure.
std::optional<std::vector<BlockSegment>> block_track_segments(const Infrastructure& infra, BlockID block);
// `block_direction_on_path`: +1.0 when the block runs along that path of that
// track in the path's own direction, -1.0 against it; none when the path is
// not on the block's way or the way cannot be found.
std::optional<double> block_direction_on_path(const Infrastructure& infra, BlockID block, TrackID track,
                                              PathID path);
// `block_of_track`: the lowest block id whose track path holds the track;
// blocks whose track path fails are skipped. Read from the derived track ->
// block table (derived_data.h), so it answers as of the table's last refresh.
std::optional<BlockID> block_of_track(const Infrastructure& infra, TrackID track);

// ---- path searches

// `track_allowed_in_path_search`: false only for a known turnout piece when
// turnouts are not allowed.
bool track_allowed_in_path_search(bool allow_turnouts, const Infrastructure& infra, TrackID track);
// `find_track_path`: the block search between two track ends, skipping pieces
// the turnout rule refuses.
Result<std::vector<TrackPathPair>> find_track_path(const Infrastructure& infra, PortReference from, PortReference to,
                                                   bool allow_turnouts);
// `find_simple_path_between`: the stretches between two positions on pieces of
// a single path each, never through a piece of more than one path; the shorter
// of the two ways round, or the first that keeps to `allowed` when given.
std::optional<std::vector<PathSegment>> find_simple_path_between(
    const Infrastructure& infra, const NetworkPosition& from, const NetworkPosition& to,
    std::optional<std::span<const TrackID>> allowed = std::nullopt);

// `write_track_path_json`: [[track,path],...], compact.
std::string write_track_path_json(std::span<const TrackPathPair> pairs);
// `write_path_segments_json`: [[track_id,path_id,from,to],...], compact; a
// non-finite abscissa is written null.
std::string write_path_segments_json(std::span<const PathSegment> segments);

}  // namespace ferrovanta
