#include "supervisor/routes.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "network/connectivity.h"
#include "network/lookups.h"
#include "supervisor/travel_records.h"

namespace ferrovanta {

using network_detail::catalog_path;
using network_detail::definition_of;

namespace {

using RoutePath = std::vector<std::pair<TrackID, PathID>>;

// A search gives up on a pair once more entries than this wait in its queue.
constexpr std::size_t kMaxQueuedEntries = 10000;

std::optional<BlockID> block_of(const Infrastructure& infra, TrackID track) {
    const auto& table = infra.derived.track_to_block;
    auto it = table.find(track);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// One queued entry of a breadth-first search: the port it comes in through,
// the entry it came from and the step (track, path) that led here. The way to
// an entry is read back along `parent`, so no entry copies a path.
struct Entry {
    PortReference port;
    std::int32_t parent;
    TrackID via_track;
    PathID via_path;
};

RoutePath path_to(const std::vector<Entry>& entries, std::int32_t index, TrackID track, PathID path) {
    RoutePath out{{track, path}};
    for (std::int32_t i = index; entries[static_cast<std::size_t>(i)].parent >= 0;
         i = entries[static_cast<std::size_t>(i)].parent) {
        const Entry& e = entries[static_cast<std::size_t>(i)];
        out.emplace_back(e.via_track, e.via_path);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// The exit of `path` for a train entering through `port`; none when the path
// does not end there.
std::optional<PortID> exit_port(const DefinitionPath& path, PortID port) {
    if (path.from_port == port) return path.to_port;
    if (path.to_port == port) return path.from_port;
    return std::nullopt;
}

std::optional<RoutePath> pair_search(const Infrastructure& infra, BlockID source, PortReference es, BlockID target,
                                     PortReference et) {
    const std::optional<PortReference> first = linked_port(infra, es);
    if (!first) return std::nullopt;
    if (*first == et) return RoutePath{};

    std::vector<Entry> entries{Entry{*first, -1, {}, {}}};
    std::unordered_set<PortReference> visited{*first};
    for (std::size_t head = 0; head < entries.size();) {
        const std::size_t index = head++;
        const Entry entry = entries[index];
        const TrackID k = entry.port.track;
        if (auto b = block_of(infra, k); b && *b != source) continue;
        const TrackDefinition* definition = definition_of(infra, k);
        if (!definition) return std::nullopt;
        for (PathID id : definition->paths) {
            const DefinitionPath* path = catalog_path(infra, id);
            if (!path) return std::nullopt;
            const std::optional<PortID> exit = exit_port(*path, entry.port.port);
            if (!exit) continue;
            const PortReference x{k, *exit};
            if (x == et) return path_to(entries, static_cast<std::int32_t>(index), k, id);
            const std::optional<PortReference> next = linked_port(infra, x);
            if (next && *next == et) return path_to(entries, static_cast<std::int32_t>(index), k, id);
            if (!next || visited.count(*next) != 0) continue;
            if (auto b = block_of(infra, next->track); b && *b == target) continue;
            visited.insert(*next);
            entries.push_back(Entry{*next, static_cast<std::int32_t>(index), k, id});
        }
        if (entries.size() - head > kMaxQueuedEntries) return std::nullopt;
    }
    return std::nullopt;
}

// The block ends of the rebuild, in enumeration order: index 2i is block i's
// Start, 2i + 1 its End.
struct Ends {
    std::vector<BlockID> blocks;
    std::vector<PortReference> ports;
    std::unordered_map<BlockID, std::uint32_t> block_index;

    explicit Ends(const Infrastructure& infra) : blocks(infra.blocks.sorted_ids()) {
        ports.reserve(blocks.size() * 2);
        for (std::uint32_t i = 0; i < blocks.size(); ++i) {
            const Block& block = *infra.blocks.get(blocks[i]);
            block_index.emplace(blocks[i], i);
            ports.push_back(block.from);
            ports.push_back(block.to);
        }
    }
    BlockEnd end(std::uint32_t e) const { return BlockEnd{blocks[e / 2], e % 2 == 0 ? BlockSide::Start : BlockSide::End}; }
};

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// What a rebuild searches over, in its own numbering: the ends, then the
// graph's nodes, pieces and paths as plain arrays. The numbering follows the
// pieces in ascending ids, so the same network gives the same arrays however
// its collections were filled, and the searches read nothing else: equal
// graphs give equal routes.
struct RouteGraphArrays {
    struct Step {
        PathID path;
        std::uint32_t from = kNone;  // the nodes of the path's two ports
        std::uint32_t to = kNone;
        bool known = false;          // false: the catalogue lacks the path

        friend bool operator==(const Step&, const Step&) = default;
    };
    struct Slot {
        TrackID track;
        // kNone: in no block; else the block's index in Ends, or the number
        // of blocks for a table entry naming a block that is gone: its tracks
        // are not free, and it is never a target.
        std::uint32_t block = kNone;
        bool defined = false;
        std::uint32_t first_step = 0;
        std::uint32_t steps = 0;

        friend bool operator==(const Slot&, const Slot&) = default;
    };

    std::vector<BlockID> blocks;
    std::vector<PortReference> end_ports;
    std::vector<PortReference> ports;
    std::vector<std::uint32_t> node_slots;
    std::vector<std::uint32_t> links;
    std::vector<std::uint32_t> end_nodes;
    std::vector<Slot> slots;
    std::vector<Step> steps;

    bool same_graph(const RouteGraphArrays& o) const {
        return blocks == o.blocks && end_ports == o.end_ports && ports == o.ports && node_slots == o.node_slots &&
               links == o.links && end_nodes == o.end_nodes && slots == o.slots && steps == o.steps;
    }
};

// The network as the rebuild's searches walk it, looked up once: every port a
// search can stand on (the ports of the defined pieces, the block ends and the
// ports joined to those) is a node with its joined node and the block ends
// it stands for, and every piece a slot with its block and its paths in the
// definition's order. The searches then index arrays where a search per pair
// hashes into the joints, the track -> block table and the catalogue at
// every step; they take the same steps in the same order.
//
// The pieces take their slots in ascending ids, and a defined piece's ports
// their nodes together in the definition's order, so a port is found from
// its piece without hashing; ports outside the definitions and pieces that
// are not in the network go through maps.
class RouteGraph {
public:
    using Step = RouteGraphArrays::Step;
    using Slot = RouteGraphArrays::Slot;

    RouteGraph(const Infrastructure& infra, const Ends& ends) : infra_(infra), ends_(ends) {
        RouteGraphArrays& g = graph_;
        g.blocks = ends.blocks;
        g.end_ports = ends.ports;
        const std::vector<TrackID> ids = infra.tracks.sorted_ids();
        // Ids come from a counter: a table by id, unless a hand-edited file
        // spread them far apart.
        if (!ids.empty() && ids.back().value < 4 * ids.size() + 1024) slot_by_id_.assign(ids.back().value + 1, kNone);
        g.slots.reserve(ids.size());
        slot_ports_.reserve(ids.size());
        g.ports.reserve(ids.size() * 3 + ends.ports.size());
        g.node_slots.reserve(g.ports.capacity());
        g.links.reserve(g.ports.capacity());
        g.steps.reserve(ids.size() * 2);
        for (const TrackID id : ids) {
            const std::uint32_t slot = slot_of(id);
            const TrackDefinition* definition = definition_of(infra, *infra.tracks.get(id));
            if (!definition) continue;
            slot_ports_[slot] = {definition, static_cast<std::uint32_t>(g.ports.size())};
            for (const PortID port : definition->ports) add_node(PortReference{id, port}, slot);
            g.slots[slot].defined = true;
            g.slots[slot].first_step = static_cast<std::uint32_t>(g.steps.size());
            g.slots[slot].steps = static_cast<std::uint32_t>(definition->paths.size());
            for (PathID path_id : definition->paths) {
                Step step{path_id};
                if (const DefinitionPath* path = catalog_path(infra, path_id)) {
                    step.from = node_of(PortReference{id, path->from_port});
                    step.to = node_of(PortReference{id, path->to_port});
                    step.known = true;
                }
                g.steps.push_back(step);
            }
        }
        g.end_nodes.reserve(ends.ports.size());
        for (std::uint32_t e = 0; e < ends.ports.size(); ++e) g.end_nodes.push_back(node_of(ends.ports[e]));
        // The joined node of every node, adding the ports joined to them.
        for (std::uint32_t n = 0; n < g.ports.size(); ++n) {
            const std::optional<PortReference> partner = linked_port(infra, g.ports[n]);
            const std::uint32_t link = partner ? node_of(*partner) : kNone;
            g.links[n] = link;
        }
        ends_at_.resize(g.ports.size());
        for (std::uint32_t e = 0; e < g.end_nodes.size(); ++e) ends_at_[g.end_nodes[e]].push_back(e);
    }

    std::size_t nodes() const { return graph_.ports.size(); }
    std::uint32_t end_node(std::uint32_t e) const { return graph_.end_nodes[e]; }
    std::uint32_t link(std::uint32_t node) const { return graph_.links[node]; }
    const Slot& slot(std::uint32_t node) const { return graph_.slots[graph_.node_slots[node]]; }
    std::span<const Step> steps(const Slot& slot) const { return {graph_.steps.data() + slot.first_step, slot.steps}; }
    const std::vector<std::uint32_t>& ends_at(std::uint32_t node) const { return ends_at_[node]; }

    const RouteGraphArrays& arrays() const { return graph_; }
    // The arrays, for keeping once the searches are done.
    RouteGraphArrays take_arrays() { return std::move(graph_); }

private:
    // A defined piece's ports: its definition and its first node.
    struct SlotPorts {
        const TrackDefinition* definition = nullptr;
        std::uint32_t first_node = kNone;
    };

    std::uint32_t slot_of(TrackID track) {
        std::uint32_t* known = nullptr;
        if (track.value < slot_by_id_.size()) {
            known = &slot_by_id_[track.value];
            if (*known != kNone) return *known;
        } else if (auto it = other_slots_.find(track); it != other_slots_.end()) {
            return it->second;
        }
        const auto index = static_cast<std::uint32_t>(graph_.slots.size());
        if (known) *known = index;
        else other_slots_.emplace(track, index);
        Slot slot;
        slot.track = track;
        if (const std::optional<BlockID> b = block_of(infra_, track)) {
            auto it = ends_.block_index.find(*b);
            slot.block = it == ends_.block_index.end() ? static_cast<std::uint32_t>(ends_.blocks.size()) : it->second;
        }
        graph_.slots.push_back(slot);
        slot_ports_.push_back({});
        return index;
    }
    std::uint32_t add_node(PortReference port, std::uint32_t slot) {
        graph_.ports.push_back(port);
        graph_.node_slots.push_back(slot);
        graph_.links.push_back(kNone);
        return static_cast<std::uint32_t>(graph_.ports.size() - 1);
    }
    std::uint32_t node_of(PortReference port) {
        const std::uint32_t slot = slot_of(port.track);
        const SlotPorts& own = slot_ports_[slot];
        if (own.definition) {
            const std::vector<PortID>& ports = own.definition->ports;
            for (std::uint32_t i = 0; i < ports.size(); ++i)
                if (ports[i] == port.port) return own.first_node + i;
        }
        auto [it, inserted] = other_nodes_.try_emplace(port, kNone);
        if (inserted) it->second = add_node(port, slot);
        return it->second;
    }

    const Infrastructure& infra_;
    const Ends& ends_;
    std::vector<std::uint32_t> slot_by_id_;
    std::unordered_map<TrackID, std::uint32_t> other_slots_;
    std::vector<SlotPorts> slot_ports_;
    std::unordered_map<PortReference, std::uint32_t> other_nodes_;
    RouteGraphArrays graph_;
    std::vector<std::vector<std::uint32_t>> ends_at_;
};

// One queued entry of the rebuild's searches, as Entry with a node.
struct NodeEntry {
    std::uint32_t node;
    std::int32_t parent;
    TrackID via_track;
    PathID via_path;
};

template <class E>
RoutePath path_along(const std::vector<E>& entries, std::size_t index, TrackID track, PathID path) {
    std::size_t steps = 1;
    for (auto i = static_cast<std::int32_t>(index); entries[static_cast<std::size_t>(i)].parent >= 0;
         i = entries[static_cast<std::size_t>(i)].parent)
        ++steps;
    RoutePath out(steps);
    out[--steps] = {track, path};
    for (auto i = static_cast<std::int32_t>(index); entries[static_cast<std::size_t>(i)].parent >= 0;
         i = entries[static_cast<std::size_t>(i)].parent) {
        const E& e = entries[static_cast<std::size_t>(i)];
        out[--steps] = {e.via_track, e.via_path};
    }
    return out;
}

// The node a train leaving `entry` over `step` comes out at; kNone when the
// path does not end at the entry.
std::uint32_t exit_node(const RouteGraph::Step& step, std::uint32_t entry) {
    if (step.from == entry) return step.to;
    if (step.to == entry) return step.from;
    return kNone;
}

// pair_search on the graph, for the way from one end of a block to its other.
class PairSearch {
public:
    explicit PairSearch(const RouteGraph& graph) : graph_(graph), visited_(graph.nodes(), 0) {}

    std::optional<RoutePath> run(std::uint32_t source_block, std::uint32_t es, std::uint32_t target_block,
                                 std::uint32_t et) {
        const std::uint32_t first = graph_.link(es);
        if (first == kNone) return std::nullopt;
        if (first == et) return RoutePath{};
        ++stamp_;
        entries_.clear();
        entries_.push_back(NodeEntry{first, -1, {}, {}});
        visited_[first] = stamp_;
        for (std::size_t head = 0; head < entries_.size();) {
            const std::size_t index = head++;
            const NodeEntry entry = entries_[index];
            const RouteGraph::Slot& slot = graph_.slot(entry.node);
            if (slot.block != kNone && slot.block != source_block) continue;
            if (!slot.defined) return std::nullopt;
            for (const RouteGraph::Step& step : graph_.steps(slot)) {
                if (!step.known) return std::nullopt;
                const std::uint32_t x = exit_node(step, entry.node);
                if (x == kNone) continue;
                if (x == et) return path_along(entries_, index, slot.track, step.path);
                const std::uint32_t next = graph_.link(x);
                if (next != kNone && next == et) return path_along(entries_, index, slot.track, step.path);
                if (next == kNone || visited_[next] == stamp_) continue;
                if (graph_.slot(next).block == target_block) continue;
                visited_[next] = stamp_;
                entries_.push_back(NodeEntry{next, static_cast<std::int32_t>(index), slot.track, step.path});
            }
            if (entries_.size() - head > kMaxQueuedEntries) return std::nullopt;
        }
        return std::nullopt;
    }

private:
    const RouteGraph& graph_;
    std::vector<NodeEntry> entries_;
    std::vector<std::uint32_t> visited_;
    std::uint32_t stamp_ = 0;
};

// Every way leaving one source end, found by one breadth-first search that
// reaches all targets outside the source block at once. It visits entries in
// the order each pair search would: a pair search never queues a port on its
// target's track, and here such an entry is dropped when it comes up, since it
// lies in a block other than the source; the queue size a pair search would
// see is this queue's minus the entries waiting on its target's track.
class SourceSearch {
public:
    SourceSearch(const RouteGraph& graph, const Ends& ends) : graph_(graph), ends_(ends) {
        const std::size_t n = ends.ports.size();
        found_.resize(n);
        state_.resize(n);
        queued_in_block_.resize(ends.blocks.size() + 1);
        visited_.assign(graph.nodes(), 0);
    }

    // The way to each end (none for the source block's own ends), for the
    // caller to take until the next run.
    std::vector<std::optional<RoutePath>>& run(std::uint32_t source_end) {
        const std::uint32_t source_block = source_end / 2;
        std::fill(state_.begin(), state_.end(), State::Open);
        for (auto& f : found_) f.reset();
        std::fill(queued_in_block_.begin(), queued_in_block_.end(), 0u);
        state_[2 * source_block] = state_[2 * source_block + 1] = State::Closed;
        open_ = ends_.ports.size() - 2;
        entries_.clear();
        ++stamp_;

        const std::uint32_t first = graph_.link(graph_.end_node(source_end));
        if (first == kNone) return found_;
        reach(first, RoutePath{});
        if (open_ == 0) return found_;
        enqueue(first, -1, {}, {}, source_block);

        for (std::size_t head = 0; head < entries_.size() && open_ > 0;) {
            const std::size_t index = head++;
            const NodeEntry entry = entries_[index];
            const RouteGraph::Slot& slot = graph_.slot(entry.node);
            if (slot.block != kNone && slot.block != source_block) {
                --queued_in_block_[slot.block];
                continue;
            }
            if (!slot.defined) return close_all();
            for (const RouteGraph::Step& step : graph_.steps(slot)) {
                if (!step.known) return close_all();
                const std::uint32_t x = exit_node(step, entry.node);
                if (x == kNone) continue;
                reach_via(x, index, slot.track, step.path);
                const std::uint32_t next = graph_.link(x);
                if (next == kNone) continue;
                reach_via(next, index, slot.track, step.path);
                if (visited_[next] == stamp_) continue;
                enqueue(next, static_cast<std::int32_t>(index), slot.track, step.path, source_block);
            }
            const std::size_t waiting = entries_.size() - head;
            if (waiting > kMaxQueuedEntries) give_up_crowded(waiting);
        }
        return found_;
    }

private:
    enum class State : std::uint8_t { Open, Closed };

    void enqueue(std::uint32_t node, std::int32_t parent, TrackID track, PathID path, std::uint32_t source_block) {
        visited_[node] = stamp_;
        entries_.push_back(NodeEntry{node, parent, track, path});
        const std::uint32_t b = graph_.slot(node).block;
        if (b != kNone && b != source_block) ++queued_in_block_[b];
    }

    void reach(std::uint32_t node, const RoutePath& path) {
        for (std::uint32_t e : graph_.ends_at(node)) {
            if (state_[e] != State::Open) continue;
            state_[e] = State::Closed;
            found_[e] = path;
            --open_;
        }
    }
    void reach_via(std::uint32_t node, std::size_t index, TrackID track, PathID path) {
        bool open = false;
        for (std::uint32_t e : graph_.ends_at(node)) open = open || state_[e] == State::Open;
        if (open) reach(node, path_along(entries_, index, track, path));
    }

    std::vector<std::optional<RoutePath>>& close_all() {
        open_ = 0;
        return found_;
    }

    // A pair search gives up when more than the limit wait in its queue, which
    // holds no entry on its target's track.
    void give_up_crowded(std::size_t waiting) {
        for (std::uint32_t e = 0; e < state_.size(); ++e) {
            if (state_[e] != State::Open) continue;
            if (waiting - queued_in_block_[e / 2] > kMaxQueuedEntries) {
                state_[e] = State::Closed;
                --open_;
            }
        }
    }

    const RouteGraph& graph_;
    const Ends& ends_;
    std::vector<std::optional<RoutePath>> found_;
    std::vector<State> state_;
    std::vector<std::uint32_t> queued_in_block_;
    std::vector<NodeEntry> entries_;
    std::vector<std::uint32_t> visited_;
    std::uint32_t stamp_ = 0;
    std::size_t open_ = 0;
};

void write_route_path(JsonWriter& w, const RoutePath& path) {
    w.begin_array();
    for (const auto& [track, p] : path) {
        w.begin_array();
        w.u64(track.value);
        w.u64(p.value);
        w.end_array();
    }
    w.end_array();
}

}  // namespace

std::optional<PortReference> block_end_port(const Infrastructure& infra, const BlockEnd& end) {
    const Block* block = infra.blocks.get(end.block_id);
    if (!block) return std::nullopt;
    return end.side == BlockSide::Start ? block->from : block->to;
}

std::optional<RoutePath> find_route_path(const Infrastructure& infra, const BlockEnd& from, const BlockEnd& to) {
    const std::optional<PortReference> es = block_end_port(infra, from);
    const std::optional<PortReference> et = block_end_port(infra, to);
    if (!es || !et) return std::nullopt;
    return pair_search(infra, from.block_id, *es, to.block_id, *et);
}

namespace {

// A digest of a route table: ids, ends and ways, in any order. One pass over
// the ways costs about what filing them does; a single multiply per step
// keeps it well below a search.
std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}
std::uint64_t route_digest(const Route& r) {
    std::uint64_t ways = r.path.size();
    std::uint64_t at = 0;
    for (const auto& [track, path] : r.path) {
        at += 0x9E3779B97F4A7C15ull;
        ways += ((std::uint64_t{track.value} ^ at) * 0xD6E8FEB86659FD93ull) ^ path.value;
    }
    const std::uint64_t ends = (std::uint64_t{r.from.block_id.value} << 33) ^
                               (std::uint64_t{r.to.block_id.value} << 2) ^
                               (r.from.side == BlockSide::End ? 2u : 0u) ^ (r.to.side == BlockSide::End ? 1u : 0u);
    return mix(mix(r.id ^ (ends << 8)) ^ mix(ways));
}
std::uint64_t table_digest(const Infrastructure& infra) {
    std::uint64_t sum = 0;
    for (const auto& [id, route] : infra.routes) sum += route_digest(route);
    return sum;
}

// The graphs of the last rebuilds, each with the table it left. A rebuild
// that finds its table among them, and its graph equal to that table's,
// would search its way to the same routes: it keeps its table as it is
// instead. Looked up by what the table holds, so a table that changed in any
// other way since never matches. The program keeps few projects at a time;
// the oldest graph goes when a fifth comes.
class RecentTables {
public:
    struct Table {
        std::uint64_t digest = 0;
        std::uint32_t next_id = 0;
        std::size_t size = 0;
        std::shared_ptr<const RouteGraphArrays> graph;
    };

    static RecentTables& instance() {
        static RecentTables tables;
        return tables;
    }

    std::shared_ptr<const RouteGraphArrays> graph_of(const Infrastructure& infra) {
        if (infra.routes.empty()) return nullptr;
        const std::uint64_t digest = table_digest(infra);
        std::lock_guard lock(mutex_);
        for (const Table& t : tables_)
            if (t.digest == digest && t.next_id == infra.routes.next_id() && t.size == infra.routes.size())
                return t.graph;
        return nullptr;
    }
    void remember(Table table) {
        if (table.size == 0) return;
        std::lock_guard lock(mutex_);
        tables_.erase(std::remove_if(tables_.begin(), tables_.end(),
                                     [&](const Table& t) { return t.graph == table.graph; }),
                      tables_.end());
        if (tables_.size() == kKept) tables_.erase(tables_.begin());
        tables_.push_back(std::move(table));
    }

private:
    static constexpr std::size_t kKept = 4;
    std::mutex mutex_;
    std::vector<Table> tables_;  // newest last
};

}  // namespace

void rebuild_routes(Infrastructure& infra, EventListener& listener) {
    const Ends ends(infra);
    RouteGraph graph(infra, ends);
    RecentTables& recent = RecentTables::instance();
    std::shared_ptr<const RouteGraphArrays> built_from = recent.graph_of(infra);
    if (built_from && built_from->same_graph(graph.arrays())) {
        // The searches would find this very table again: it stays, ids and
        // all, and whoever listens already has it.
        return;
    }
    std::vector<Route> all;
    std::uint64_t digest = 0;
    infra.routes.clear();
    SourceSearch search(graph, ends);
    PairSearch own_block(graph);
    const auto n = static_cast<std::uint32_t>(ends.ports.size());
    for (std::uint32_t source = 0; source < n; ++source) {
        auto& found = search.run(source);
        const std::uint32_t other = source ^ 1u;
        const BlockEnd from = ends.end(source);
        for (std::uint32_t target = 0; target < n; ++target) {
            if (target == source) continue;
            std::optional<RoutePath> path;
            if (target == other) {
                path = own_block.run(source / 2, graph.end_node(source), target / 2, graph.end_node(target));
            } else if (found[target]) {
                path = std::move(found[target]);
            }
            if (!path) continue;
            Route route;
            route.from = from;
            route.to = ends.end(target);
            route.path = std::move(*path);
            route.id = infra.routes.next_id();
            if (!infra.routes.add_entity(route)) continue;  // no id left
            digest += route_digest(route);
            all.push_back(std::move(route));
        }
    }
    recent.remember({digest, infra.routes.next_id(), infra.routes.size(),
                     std::make_shared<const RouteGraphArrays>(graph.take_arrays())});
    listener.routes_updated(all);
}

std::vector<const Route*> collect_route_refs(const Infrastructure& infra) {
    std::vector<const Route*> out;
    out.reserve(infra.routes.size());
    for (const auto& [id, route] : infra.routes) out.push_back(&route);
    return out;
}

RouteList::RouteList(const Infrastructure& infra) : RouteList(collect_route_refs(infra)) {}

RouteList::RouteList(std::vector<const Route*> routes) : routes_(std::move(routes)) {
    std::sort(routes_.begin(), routes_.end(), [](const Route* a, const Route* b) { return a->id < b->id; });
    for (std::uint32_t i = 0; i < routes_.size(); ++i) leaving_[routes_[i]->from].push_back(i);
}

const std::vector<std::uint32_t>& RouteList::leaving(const BlockEnd& end) const {
    static const std::vector<std::uint32_t> none;
    auto it = leaving_.find(end);
    return it == leaving_.end() ? none : it->second;
}

void json_write(JsonWriter& w, const Route& route) {
    w.begin_object();
    w.field_u64("id", route.id);
    serialize_block_end(w, "from", route.from);
    serialize_block_end(w, "to", route.to);
    w.key("path");
    write_route_path(w, route.path);
    w.end_object();
}

std::string write_routes_json(const Infrastructure& infra) {
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    for (const auto& [id, route] : infra.routes.sorted()) json_write(w, *route);
    w.end_array();
    return out;
}

JsonValue route_value(const Route& route) {
    JsonValue::Array path;
    path.reserve(route.path.size());
    for (const auto& [track, p] : route.path)
        path.emplace_back(JsonValue::Array{JsonValue(track.value), JsonValue(static_cast<std::uint64_t>(p.value))});
    return JsonValue::object({{"from", block_end_value(route.from)},
                              {"id", JsonValue(route.id)},
                              {"path", JsonValue(std::move(path))},
                              {"to", block_end_value(route.to)}});
}

JsonValue routes_value(const std::vector<Route>& routes) {
    JsonValue::Object members;
    members.reserve(routes.size());
    for (const Route& route : routes) members.emplace_back(std::to_string(route.id), route_value(route));
    return JsonValue::object(std::move(members));
}

}  // namespace ferrovanta
