/*
 * Turns a block's two limits into the ordered pairs of piece and path that lead from one to the
 * other, and answers the track list, the segments and the direction of travel from those pairs.
 * Limits on one piece are solved from its definition alone; otherwise a breadth-first search runs
 * over the port links, which must be up to date by then. A pair does not say which way its path is
 * run, so follow_pairs walks the list again to find out. BlockPaths keeps the pairs and tracks per
 * block, while block_of_track reads the derived table and searches nothing.
 */
#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include <fmt/format.h>

#include "network/block_path_cache.h"
#include "network/connectivity.h"
#include "network/lookups.h"
#include "network/tracks.h"

namespace ferrovanta {

using network_detail::catalog_path;
using network_detail::definition_of;

namespace {

// Bounds the entries queued but not yet expanded, not the total visited. The check follows the
// expansion of a whole piece, so the queue can pass the limit by that piece's exits before the
// search gives up.
constexpr std::size_t kMaxWaitingEntries = 10000;

using Pairs = std::vector<TrackPathPair>;

// A block (or a search) that starts and ends on one piece: the first path of
// the piece joining the two ends, either way round.
Result<Pairs> single_track_pairs(const Infrastructure& infra, PortReference from, PortReference to) {
    const TrackInstance* track = infra.tracks.get(from.track);
    if (!track) return Err("Track not found");
    const TrackDefinition* definition = definition_of(infra, *track);
    if (!definition) return Err("Definition not found");
    for (PathID id : definition->paths) {
        const DefinitionPath* path = catalog_path(infra, id);
        if (!path) return Err("Path not found");
        // A path stored as 1 -> 2 also serves a block from port 2 to port 1.
        if ((path->from_port == from.port && path->to_port == to.port) ||
            (path->from_port == to.port && path->to_port == from.port))
            return Pairs{TrackPathPair{from.track, id}};
    }
    return Err("No path found within single track");
}

// Breadth-first over track entries from `from` until `to` is the exit of a
// track or lies just beyond one. Each queued entry keeps the pair that led to
// it and the index of the entry it came from, so the pairs of the way found
// are read back along those indices instead of being copied per entry.
template <class Allowed>
Result<Pairs> search_pairs(const Infrastructure& infra, PortReference from, PortReference to, Allowed allowed) {
    struct Entry {
        PortReference end;  // the port the entry comes in through
        // Index in `entries` of the entry this one was reached from; -1 marks the start, whose
        // `via` is empty and never read. An index survives the growth of the vector, where a
        // pointer would not.
        std::int32_t came_from;
        TrackPathPair via;  // the pair that reached this entry
    };
    std::vector<Entry> entries;
    entries.reserve(64);
    std::unordered_set<PortReference> visited;
    visited.reserve(64);
    entries.push_back(Entry{from, -1, {}});
    visited.insert(from);
    // Builds the way from its far end: `last` goes in first, then the pair of each entry back to
    // the start, and the reversal restores travel order. If entry 1 came from the start via P and
    // entry 2 from entry 1 via Q, pairs_to(2, R) collects R, Q, P and returns P, Q, R.
    auto pairs_to = [&](std::size_t index, TrackPathPair last) {
        Pairs out{last};
        for (auto i = static_cast<std::int32_t>(index); entries[i].came_from >= 0; i = entries[i].came_from)
            out.push_back(entries[i].via);
        std::reverse(out.begin(), out.end());
        return out;
    };
    for (std::size_t head = 0; head < entries.size();) {
        const std::size_t current = head++;
        // Copied rather than referenced, because the push_back below may reallocate `entries`
        // while the loop over the paths still needs this port.
        const PortReference entry = entries[current].end;
        // The filter is asked when a piece is about to be run through. A `to` just beyond a joint
        // is accepted further down without its own track being asked.
        if (!allowed(entry.track)) continue;
        const TrackInstance* track = infra.tracks.get(entry.track);
        if (!track) return Err("Track not found");
        const TrackDefinition* definition = definition_of(infra, *track);
        if (!definition) return Err("Definition not found");
        for (PathID id : definition->paths) {
            const DefinitionPath* path = catalog_path(infra, id);
            if (!path) return Err("Path not found");
            PortID exit;
            // A path counts only if it touches the port the piece was entered through, so a piece
            // is never crossed between ports that no path joins.
            if (entry.port == path->from_port) exit = path->to_port;
            else if (entry.port == path->to_port) exit = path->from_port;
            else continue;
            const TrackPathPair pair{entry.track, id};
            // A limit can be named from either side of the last joint: as the exit of the last
            // piece, or as the neighbour's port joined to it. Testing the exit before the link
            // lookup lets the first form work at an open end too.
            if (entry.track == to.track && exit == to.port) return pairs_to(current, pair);
            const auto beyond = linked_port(infra, PortReference{entry.track, exit});
            if (!beyond) continue;
            if (*beyond == to) return pairs_to(current, pair);
            // Ports are marked when queued, not when expanded, so rings of track end and each port
            // keeps the way with the fewest pieces. The key is track and port together: a piece
            // can still be entered again through another port.
            if (!visited.insert(*beyond).second) continue;
            entries.push_back(Entry{*beyond, static_cast<std::int32_t>(current), pair});
        }
        if (entries.size() - head > kMaxWaitingEntries) return Err("Search space too large");
    }
    return Err("No path found");
}

// Walks a block's pairs from its `from` end, calling `visit(pair, path, entered
// through the path's from-port)` for each; stops where `visit` returns false or
// a joint is missing. False when a path is unknown.
template <class Visit>
bool follow_pairs(const Infrastructure& infra, PortID entry_port, const Pairs& pairs, Visit visit) {
    for (const TrackPathPair& pair : pairs) {
        const DefinitionPath* path = catalog_path(infra, pair.path);
        if (!path) return false;
        // Any port other than the from-port counts as running against the path. This relies on the
        // pairs having been found from the same entry port, so that it is one of the path's two
        // ends.
        const bool along = entry_port == path->from_port;
        // A walk stopped by `visit` also returns true, so a caller that must tell it from a full
        // walk keeps its own flag, as block_track_segments does.
        if (!visit(pair, *path, along)) return true;
        const auto next = linked_port(infra, PortReference{pair.track, along ? path->to_port : path->from_port});
        // The last piece may end at an open port, so a missing joint is an ordinary end of the
        // walk.
        if (!next) return true;
        entry_port = next->port;
    }
    return true;
}

}  // namespace

Result<std::vector<TrackPathPair>> block_path_pairs(const Infrastructure& infra, BlockID id) {
    const Block* block = infra.blocks.get(id);
    if (!block) return Err("Block not found");
    // With no direct path between the two ports, search_pairs would leave the piece and try to
    // come back round a loop; here the way has to stay inside it.
    if (block->from.track == block->to.track) return single_track_pairs(infra, block->from, block->to);
    // Turnouts are let through, so that track_path_of can name the one it refuses.
    return search_pairs(infra, block->from, block->to, [](TrackID) { return true; });
}

namespace {

Result<std::vector<TrackID>> track_path_of(const Infrastructure& infra, BlockID id, const Result<Pairs>& pairs) {
    if (!pairs) return Err(pairs.error());
    std::vector<TrackID> tracks;
    // Keeps the order of first passage and lists a piece once, even if the way crosses it twice or
    // `to` lies on the last piece.
    auto add = [&](TrackID track) {
        if (std::find(tracks.begin(), tracks.end(), track) == tracks.end()) tracks.push_back(track);
    };
    for (const TrackPathPair& pair : *pairs) {
        const TrackInstance* track = infra.tracks.get(pair.track);
        if (!track) return Err("Track not found");
        const TrackDefinition* definition = definition_of(infra, *track);
        if (!definition) return Err("Definition not found");
        if (definition->kind == TrackType::Turnout)
            return Err(fmt::format("Block contains a turnout: TrackID({})", pair.track.value));
        add(pair.track);
    }
    // A `to` beyond the last joint names the neighbouring track, which closes the list.
    add(infra.blocks.get(id)->to.track);
    return tracks;
}

// Gives 1.0 when the way enters the path at its from-port and -1.0 otherwise: a path stored as 1
// -> 2 and entered at port 2 gives -1.0. The first pair matching both track and path decides;
// without a match there is no value.
std::optional<double> direction_of(const Infrastructure& infra, BlockID id, const Result<Pairs>& pairs,
                                   TrackID track, PathID path) {
    if (!pairs) return std::nullopt;
    std::optional<double> direction;
    (void)follow_pairs(infra, infra.blocks.get(id)->from.port, *pairs,
                       [&](const TrackPathPair& pair, const DefinitionPath&, bool along) {
                           if (pair.track != track || pair.path != path) return true;
                           direction = along ? 1.0 : -1.0;
                           return false;
                       });
    return direction;
}

}  // namespace

Result<std::vector<TrackID>> block_track_path(const Infrastructure& infra, BlockID id) {
    return track_path_of(infra, id, block_path_pairs(infra, id));
}

std::optional<std::vector<BlockSegment>> block_track_segments(const Infrastructure& infra, BlockID id) {
    auto pairs = block_path_pairs(infra, id);
    if (!pairs) return std::nullopt;
    std::vector<BlockSegment> segments;
    segments.reserve(pairs->size());
    bool complete = true;
    const bool known = follow_pairs(infra, infra.blocks.get(id)->from.port, *pairs,
                                    [&](const TrackPathPair& pair, const DefinitionPath&, bool along) {
                                        const auto range = track_path_length(infra, pair.track, pair.path);
                                        // The assignment is also the return value: it records the
                                        // missing length and, being false, stops the walk, so that
                                        // the shortened list is dropped below.
                                        if (!range) return complete = false;
                                        // Start and end stay as the path gives them even when it
                                        // is run backwards; `along` carries the direction.
                                        segments.push_back(BlockSegment{pair.track, pair.path, range->start,
                                                                        range->end, along,
                                                                        track_length_scale(infra, pair.track,
                                                                                           pair.path)});
                                        return true;
                                    });
    if (!known || !complete) return std::nullopt;
    return segments;
}

std::optional<double> block_direction_on_path(const Infrastructure& infra, BlockID id, TrackID track, PathID path) {
    return direction_of(infra, id, block_path_pairs(infra, id), track, path);
}

// Failed searches are kept too, so a block without a way is not searched again. References handed
// out stay valid as more blocks are added, since an unordered_map does not move its elements.
BlockPaths::Entry& BlockPaths::entry(BlockID id) {
    auto [it, inserted] = entries_.try_emplace(id);
    if (inserted) {
        it->second.pairs = block_path_pairs(infra_, id);
        it->second.tracks = track_path_of(infra_, id, it->second.pairs);
    }
    return it->second;
}

const Result<std::vector<TrackID>>& BlockPaths::track_path(BlockID id) { return entry(id).tracks; }

std::optional<double> BlockPaths::direction_on_path(BlockID id, TrackID track, PathID path) {
    return direction_of(infra_, id, entry(id).pairs, track, path);
}

std::optional<BlockID> block_of_track(const Infrastructure& infra, TrackID track) {
    // Called for every span of every footprint: the derived table answers,
    // which the network's rebuild and the block edits keep up to date.
    auto it = infra.derived.track_to_block.find(track);
    // A track whose blocks all failed to give a track path has no entry either, just like one
    // outside every block.
    if (it == infra.derived.track_to_block.end()) return std::nullopt;
    return it->second;
}

bool track_allowed_in_path_search(bool allow_turnouts, const Infrastructure& infra, TrackID track) {
    if (allow_turnouts) return true;
    const TrackDefinition* definition = definition_of(infra, track);
    // A piece without a definition passes, so that the search reports the missing definition
    // itself instead of finding no path.
    return !definition || definition->kind != TrackType::Turnout;
}

Result<std::vector<TrackPathPair>> find_track_path(const Infrastructure& infra, PortReference from, PortReference to,
                                                   bool allow_turnouts) {
    auto allowed = [&](TrackID track) { return track_allowed_in_path_search(allow_turnouts, infra, track); };
    if (from.track == to.track) {
        // single_track_pairs takes no filter, so the piece is tested here.
        if (!allowed(from.track)) return Err("No path found (track disallowed by validator)");
        return single_track_pairs(infra, from, to);
    }
    return search_pairs(infra, from, to, allowed);
}

}  // namespace ferrovanta
