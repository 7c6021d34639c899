/*
 * Runs Dijkstra's algorithm over states made of a block end and the way the train came to it,
 * charging routes, crossings and turn-backs in driven mm. The start block's ends seed the queue; a
 * state popped for the first time pushes what can follow it, until an arrival at the wanted target
 * end comes up and its chain is read back through the stored previous slots. When the queue runs
 * dry instead, the sets and states gathered on the way decide the message. A search object holds
 * this for one run, while block lengths may live in a cache shared by the caller.
 */
#include "supervisor/route_search.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ferrovanta {

namespace {

// One block end can be up to three separate states, because what may follow differs: a Departure
// leaves at no extra cost, an Arrival may cross the block or turn back, and a Crossed state leaves
// by the far end.
enum class Kind : std::uint8_t { Departure, Arrival, Crossed };

struct State {
    BlockEnd end;
    Kind kind = Kind::Departure;
};

// Packs a state into one integer: two low bits for the kind (0 to 2), one for the side, the block
// id above them. Block 5 with side value 1 and Crossed gives 40 + 4 + 2 = 46. A fourth kind would
// still fit, a fifth would run into the side bit.
std::uint64_t state_key(const BlockEnd& end, Kind kind) {
    return (static_cast<std::uint64_t>(end.block_id.value) << 3) | (static_cast<std::uint64_t>(end.side) << 2) |
           static_cast<std::uint64_t>(kind);
}

// Micrometres, halves away from zero, saturating; negative or NaN gives 0.
std::uint64_t queue_key(double cost_mm) {
    const double scaled = std::round(cost_mm * 1000.0);
    // Written as a negated comparison so that NaN, which fails every ordering test, also ends up
    // at 0.
    if (!(scaled > 0.0)) return 0;
    // The bound is 2^64; converting a double that large to a 64-bit integer is undefined, so this
    // test has to precede the cast.
    if (scaled >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(scaled);
}

BlockSide opposite(BlockSide side) { return side == BlockSide::Start ? BlockSide::End : BlockSide::Start; }

std::string_view side_name(BlockSide side) { return side == BlockSide::Start ? "Start" : "End"; }

std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += items[i];
    }
    return out;
}

// Good for one run only, since closed states and collected sets are not reset. It keeps references
// to the network, the route list and the options, which must outlive it.
class Search {
public:
    Search(BlockID start, std::optional<BlockSide> exit_side, BlockID target, std::optional<BlockSide> target_side,
           const Infrastructure& infra, const RouteList& routes, const RouteSearchOptions& options,
           bool respect_occupancy, const TrainManager* trains, BlockLengthCache* lengths)
        : start_(start),
          exit_side_(exit_side),
          target_(target),
          target_side_(target_side),
          infra_(infra),
          routes_(routes),
          options_(options),
          respect_occupancy_(respect_occupancy),
          trains_(trains),
          lengths_(lengths ? *lengths : own_lengths_),
          route_costs_(routes.routes().size(), std::numeric_limits<double>::quiet_NaN()) {}

    Result<Travel, I18nMessage> run() {
        if (!exit_side_ || *exit_side_ == BlockSide::Start) relax({start_, BlockSide::Start}, Kind::Departure, 0.0, {}, -1);
        if (!exit_side_ || *exit_side_ == BlockSide::End) relax({start_, BlockSide::End}, Kind::Departure, 0.0, {}, -1);

        while (!queue_.empty()) {
            // Copies the item, because pop() destroys the element that top() refers to.
            const auto [key, node] = queue_.top();
            queue_.pop();
            const std::int32_t slot = nodes_[node].slot;
            Info& info = infos_[static_cast<std::size_t>(slot)];
            // A cheaper way to a state is pushed as a further node and the older one stays queued,
            // so later nodes of a closed slot are skipped here.
            if (info.closed) continue;
            info.closed = true;
            // Copied out because relax can grow infos_, which would leave `info` dangling.
            const State state = info.state;
            const double cost = nodes_[node].cost;
            const BlockID b = state.end.block_id;

            // A departure is never tested against the target, so a travel whose start is also its
            // target still needs at least one route.
            if (state.kind == Kind::Departure) {
                expand(state.end, cost, 0.0, slot);
                continue;
            }
            reachable_.insert(b);
            // The start and the target are not driven through: once a route has led into either of
            // them, no further route leaves from there.
            const bool inner = b != target_ && b != start_;
            if (state.kind == Kind::Arrival) {
                if (b == target_ && (!target_side_ || *target_side_ == state.end.side)) return success(slot);
                const double length = cached_block_length(lengths_, infra_, b);
                // An unknown length is infinite. It adds nothing to the cost, yet passes the train
                // length test below.
                const double l0 = std::isfinite(length) ? length : 0.0;
                // For a block of 800 mm reached at cost 1000, the far end is filed at 1800, while
                // turning back leaves by the arrival end at 1000 + 1600 = 2600 plus the next
                // route. At the target this state is filed too, and failure() reads it as an
                // arrival at the wrong end.
                relax({b, opposite(state.end.side)}, Kind::Crossed, cost + l0, {}, slot);
                if (inner && (!options_.train_length || length >= *options_.train_length))
                    expand(state.end, cost, 2.0 * l0, slot);
            } else if (inner) {
                expand(state.end, cost, 0.0, slot);
            }
        }
        return Err(failure());
    }

private:
    struct Info {
        State state;
        double best = 0.0;
        std::optional<std::uint32_t> route;  // the route that reached the state
        std::int32_t previous = -1;          // slot of the previous state
        bool closed = false;
    };
    struct Node {
        std::int32_t slot;
        double cost;
    };
    using QueueItem = std::pair<std::uint64_t, std::uint32_t>;  // (key, node index)

    // Files a state or improves it, then queues it. An equal cost changes nothing, so the way met
    // first stays.
    void relax(const BlockEnd& end, Kind kind, double cost, std::optional<std::uint32_t> route,
               std::int32_t previous) {
        const std::uint64_t k = state_key(end, kind);
        auto [it, inserted] = slots_.try_emplace(k, static_cast<std::int32_t>(infos_.size()));
        if (inserted) {
            infos_.push_back(Info{State{end, kind}, cost, route, previous, false});
        } else {
            Info& info = infos_[static_cast<std::size_t>(it->second)];
            if (!(cost < info.best)) return;
            info.best = cost;
            info.route = route;
            info.previous = previous;
        }
        nodes_.push_back(Node{it->second, cost});
        queue_.emplace(queue_key(cost), static_cast<std::uint32_t>(nodes_.size() - 1));
    }

    // `index` is the position in the route list, not the route's id. A track whose path length
    // cannot be found adds nothing to the sum.
    double route_cost(std::uint32_t index) {
        double& cost = route_costs_[index];
        if (!std::isnan(cost)) return cost;
        double sum = 0.0;
        for (const auto& [track, path] : routes_.routes()[index]->path) {
            const std::optional<PathRange> range = track_path_length(infra_, track, path);
            if (!range) continue;
            sum += std::max(range->end - range->start, 0.0) * track_length_scale(infra_, track, path);
        }
        cost = sum;
        return cost;
    }

    // A reservation outranks occupancy: a block reserved by this very train is passable even while
    // occupied, and without a train id any reservation blocks.
    bool passable(const Block& block) const {
        if (block.reserved_by) return options_.train_id && *block.reserved_by == *options_.train_id;
        return !block.occupied;
    }

    // Pushes an arrival for each usable route leaving `end`; `extra` is the price of turning back,
    // 0 otherwise. Only the block at the route's far end is checked for occupancy.
    void expand(const BlockEnd& end, double cost, double extra, std::int32_t slot) {
        for (std::uint32_t index : routes_.leaving(end)) {
            const Route& route = *routes_.routes()[index];
            bool blocked = false;
            if (respect_occupancy_) {
                const Block* to = infra_.blocks.get(route.to.block_id);
                if (!to) continue;
                blocked = !passable(*to);
                // Noted before usable() is asked, so a blocked target is reported even if the
                // route to it is barred as well.
                if (blocked && to->id == target_) blocked_targets_.insert(to->id);
            }
            if (!usable(route) || blocked) continue;
            relax(route.to, Kind::Arrival, cost + extra + route_cost(index), route.id, slot);
        }
    }

    // Refuses a route over a locked track, or one that takes a track the train stands on by
    // another path than the one under it.
    bool usable(const Route& route) const {
        for (const auto& [track, path] : route.path) {
            if (options_.locked_tracks.count(track) != 0) return false;
            auto it = options_.footprint_paths.find(track);
            if (it != options_.footprint_paths.end() && it->second != path) return false;
        }
        return true;
    }

    Result<Travel, I18nMessage> success(std::int32_t found) {
        std::vector<std::uint32_t> ids;
        std::int32_t slot = found;
        std::int32_t departure = found;
        while (slot >= 0) {
            const Info& info = infos_[static_cast<std::size_t>(slot)];
            // Only arrivals carry a route. A chain of departure, arrival by 7, crossing and
            // arrival by 9 yields 9, 7 here, hence the reversal below.
            if (info.route) ids.push_back(*info.route);
            departure = slot;
            slot = info.previous;
        }
        std::reverse(ids.begin(), ids.end());
        Travel travel;
        travel.routes = std::move(ids);
        travel.from = infos_[static_cast<std::size_t>(departure)].state.end;
        travel.to = infos_[static_cast<std::size_t>(found)].state.end;
        return travel;
    }

    std::optional<std::string> name_of(BlockID id) const {
        const Block* block = infra_.blocks.get(id);
        if (!block) return std::nullopt;
        return block->name;
    }

    // Ids without a block are dropped, and the order is by name rather than by id.
    std::vector<std::string> names(const std::set<BlockID>& ids) const {
        std::vector<std::string> out;
        for (BlockID id : ids)
            if (auto name = name_of(id)) out.push_back(*name);
        std::sort(out.begin(), out.end());
        return out;
    }

    // The train holding the reservation is named first; if it is not among the trains, the search
    // falls back to those standing in the target.
    std::string occupant() const {
        const std::string anyone = "$t(travel.error.another_train)";
        if (!trains_) return anyone;
        const Block* block = infra_.blocks.get(target_);
        if (block && block->reserved_by) {
            if (const Train* train = trains_->get(*block->reserved_by)) return train->name;
        }
        // Of several trains standing in the target, the lowest id; a train off
        // the network is never named, its stored position being stale.
        for (std::uint32_t id : trains_->sorted_ids()) {
            const Train& train = *trains_->get(id);
            if (train.status.kind == TrainStatus::Kind::OffNetwork) continue;
            if (block_of_track(infra_, train.position.track_id) == std::optional<BlockID>(target_)) return train.name;
        }
        return anyone;
    }

    // The reasons are ranked: a blocked target, then an arrival at the wrong end, then nothing
    // reached, then no path. With occupancy ignored the first cannot arise.
    I18nMessage failure() const {
        const std::string from_block = name_of(start_).value_or("?");
        const std::string from_side =
            exit_side_ ? "Some(" + std::string(side_name(*exit_side_)) + ")" : std::string("None");
        std::vector<std::string> wrong_side;
        for (BlockSide side : {BlockSide::Start, BlockSide::End}) {
            if (target_side_ && *target_side_ != side) continue;
            // Crossing to the wanted side means the train came in at the opposite one. With End
            // wanted and an arrival at Start, the entry reads as the target's name and "(End)".
            if (slots_.count(state_key({target_, side}, Kind::Crossed)) != 0)
                wrong_side.push_back(name_of(target_).value_or("?") + " (" + std::string(side_name(side)) + ")");
        }
        std::sort(wrong_side.begin(), wrong_side.end());
        const std::vector<std::string> occupied = names(blocked_targets_);
        const std::vector<std::string> reachable = names(reachable_);

        std::string key;
        std::string loco;
        if (!blocked_targets_.empty()) {
            const Block* block = infra_.blocks.get(target_);
            // A target both occupied and reserved is reported as occupied.
            key = block && block->occupied ? "travel.error.target_occupied" : "travel.error.target_reserved";
            loco = occupant();
        } else if (!wrong_side.empty()) {
            key = "travel.error.wrong_side";
        } else if (reachable.empty()) {
            key = "travel.error.no_reachable_blocks";
        } else {
            key = "travel.error.no_path";
        }
        return I18nMessage(std::move(key), {{"from_block", from_block},
                                            {"from_side", from_side},
                                            {"wrong_side_blocks", join(wrong_side)},
                                            {"occupied_blocks", join(occupied)},
                                            {"reachable_blocks", reachable.empty() ? "$t(common.none)" : join(reachable)},
                                            {"loco", loco}});
    }

    const BlockID start_;
    const std::optional<BlockSide> exit_side_;
    const BlockID target_;
    const std::optional<BlockSide> target_side_;
    const Infrastructure& infra_;
    const RouteList& routes_;
    const RouteSearchOptions& options_;
    const bool respect_occupancy_;
    const TrainManager* trains_;
    BlockLengthCache own_lengths_;
    BlockLengthCache& lengths_;

    std::vector<double> route_costs_;  // by index in the list; NaN until needed
    std::unordered_map<std::uint64_t, std::int32_t> slots_;
    std::vector<Info> infos_;
    // Keeps the exact cost of each push, as the queue's key is rounded to micrometres.
    std::vector<Node> nodes_;
    // std::greater puts the smallest key on top; among equal keys the lower node index, pushed
    // earlier, comes first.
    std::priority_queue<QueueItem, std::vector<QueueItem>, std::greater<>> queue_;
    std::set<BlockID> reachable_;
    std::set<BlockID> blocked_targets_;
};

}  // namespace

double cached_block_length(BlockLengthCache& cache, const Infrastructure& infra, BlockID block) {
    // Entries are never refreshed, infinite ones included, so a cache must not outlive a change to
    // the network.
    if (auto it = cache.find(block); it != cache.end()) return it->second;
    double length = std::numeric_limits<double>::infinity();
    if (const auto segments = block_track_segments(infra, block)) {
        // Negative zero is the neutral start of a floating-point sum; a block with an empty list
        // of stretches keeps it, and it compares equal to 0.
        length = -0.0;
        for (const BlockSegment& s : *segments) length += (s.end - s.start) * s.length_scale;
    }
    cache.emplace(block, length);
    return length;
}

Result<Travel, I18nMessage> find_route_sequence(BlockID start, std::optional<BlockSide> exit_side, BlockID target,
                                                std::optional<BlockSide> target_side, const Infrastructure& infra,
                                                const RouteList& routes, const RouteSearchOptions& options,
                                                bool respect_occupancy, const TrainManager* trains,
                                                BlockLengthCache* lengths) {
    Search search(start, exit_side, target, target_side, infra, routes, options, respect_occupancy, trains, lengths);
    return search.run();
}

}  // namespace ferrovanta
