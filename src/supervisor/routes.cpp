#include "supervisor/routes.h"

#include <algorithm>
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
    // Boundary port -> the ends standing for it.
    std::unordered_map<PortReference, std::vector<std::uint32_t>> at_port;

    explicit Ends(const Infrastructure& infra) : blocks(infra.blocks.sorted_ids()) {
        ports.reserve(blocks.size() * 2);
        for (std::uint32_t i = 0; i < blocks.size(); ++i) {
            const Block& block = *infra.blocks.get(blocks[i]);
            block_index.emplace(blocks[i], i);
            ports.push_back(block.from);
            ports.push_back(block.to);
            at_port[block.from].push_back(2 * i);
            at_port[block.to].push_back(2 * i + 1);
        }
    }
    BlockEnd end(std::uint32_t e) const { return BlockEnd{blocks[e / 2], e % 2 == 0 ? BlockSide::Start : BlockSide::End}; }
};

// Every way leaving one source end, found by one breadth-first search that
// reaches all targets outside the source block at once. It visits entries in
// the order each pair search would: a pair search never queues a port on its
// target's track, and here such an entry is dropped when it comes up, since it
// lies in a block other than the source; the queue size a pair search would
// see is this queue's minus the entries waiting on its target's track.
class SourceSearch {
public:
    SourceSearch(const Infrastructure& infra, const Ends& ends) : infra_(infra), ends_(ends) {
        const std::size_t n = ends.ports.size();
        found_.resize(n);
        state_.resize(n);
        queued_in_block_.resize(ends.blocks.size() + 1);
    }

    // The way to each end (none for the source block's own ends).
    const std::vector<std::optional<RoutePath>>& run(std::uint32_t source_end) {
        const std::uint32_t source_block = source_end / 2;
        std::fill(state_.begin(), state_.end(), State::Open);
        for (auto& f : found_) f.reset();
        std::fill(queued_in_block_.begin(), queued_in_block_.end(), 0u);
        state_[2 * source_block] = state_[2 * source_block + 1] = State::Closed;
        open_ = ends_.ports.size() - 2;
        entries_.clear();
        ++stamp_;

        const std::optional<PortReference> first = linked_port(infra_, ends_.ports[source_end]);
        if (!first) return found_;
        reach(*first, RoutePath{});
        if (open_ == 0) return found_;
        enqueue(*first, -1, {}, {}, source_block);

        for (std::size_t head = 0; head < entries_.size() && open_ > 0;) {
            const std::size_t index = head++;
            const Entry entry = entries_[index];
            const TrackID k = entry.port.track;
            const std::optional<std::uint32_t> kb = block_index_of(k);
            if (kb && *kb != source_block) {
                --queued_in_block_[*kb];
                continue;
            }
            const TrackDefinition* definition = definition_of(infra_, k);
            if (!definition) return close_all();
            for (PathID id : definition->paths) {
                const DefinitionPath* path = catalog_path(infra_, id);
                if (!path) return close_all();
                const std::optional<PortID> exit = exit_port(*path, entry.port.port);
                if (!exit) continue;
                const PortReference x{k, *exit};
                reach_via(x, index, k, id);
                const std::optional<PortReference> next = linked_port(infra_, x);
                if (!next) continue;
                reach_via(*next, index, k, id);
                if (auto seen = visited_.find(*next); seen != visited_.end() && seen->second == stamp_) continue;
                enqueue(*next, static_cast<std::int32_t>(index), k, id, source_block);
            }
            const std::size_t waiting = entries_.size() - head;
            if (waiting > kMaxQueuedEntries) give_up_crowded(waiting);
        }
        return found_;
    }

private:
    enum class State : std::uint8_t { Open, Closed };

    // A table entry naming a block that is gone counts as some other block:
    // its tracks are not free, and it is never a target.
    std::optional<std::uint32_t> block_index_of(TrackID track) const {
        const std::optional<BlockID> b = block_of(infra_, track);
        if (!b) return std::nullopt;
        auto it = ends_.block_index.find(*b);
        return it == ends_.block_index.end() ? static_cast<std::uint32_t>(ends_.blocks.size()) : it->second;
    }

    void enqueue(PortReference port, std::int32_t parent, TrackID track, PathID path, std::uint32_t source_block) {
        visited_[port] = stamp_;
        entries_.push_back(Entry{port, parent, track, path});
        if (auto b = block_index_of(port.track); b && *b != source_block) ++queued_in_block_[*b];
    }

    void reach(PortReference port, RoutePath path) {
        auto it = ends_.at_port.find(port);
        if (it == ends_.at_port.end()) return;
        for (std::uint32_t e : it->second) {
            if (state_[e] != State::Open) continue;
            state_[e] = State::Closed;
            found_[e] = path;
            --open_;
        }
    }
    void reach_via(PortReference port, std::size_t index, TrackID track, PathID path) {
        auto it = ends_.at_port.find(port);
        if (it == ends_.at_port.end()) return;
        bool open = false;
        for (std::uint32_t e : it->second) open = open || state_[e] == State::Open;
        if (open) reach(port, path_to(entries_, static_cast<std::int32_t>(index), track, path));
    }

    const std::vector<std::optional<RoutePath>>& close_all() {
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

    const Infrastructure& infra_;
    const Ends& ends_;
    std::vector<std::optional<RoutePath>> found_;
    std::vector<State> state_;
    std::vector<std::uint32_t> queued_in_block_;
    std::vector<Entry> entries_;
    std::unordered_map<PortReference, std::uint32_t> visited_;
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

void rebuild_routes(Infrastructure& infra, EventListener& listener) {
    const Ends ends(infra);
    infra.routes.clear();
    SourceSearch search(infra, ends);
    const auto n = static_cast<std::uint32_t>(ends.ports.size());
    std::vector<Route> all;
    for (std::uint32_t source = 0; source < n; ++source) {
        const auto& found = search.run(source);
        const std::uint32_t other = source ^ 1u;
        const BlockEnd from = ends.end(source);
        for (std::uint32_t target = 0; target < n; ++target) {
            if (target == source) continue;
            std::optional<RoutePath> path;
            if (target == other) {
                path = pair_search(infra, from.block_id, ends.ports[source], from.block_id, ends.ports[target]);
            } else if (found[target]) {
                path = *found[target];
            }
            if (!path) continue;
            Route route;
            route.from = from;
            route.to = ends.end(target);
            route.path = std::move(*path);
            route.id = infra.routes.next_id();
            if (!infra.routes.add_entity(route)) continue;  // no id left
            all.push_back(std::move(route));
        }
    }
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
