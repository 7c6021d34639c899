/*
 * Holds travel requests until their trains can leave, and turns them into travels.
 * process_travel_queue walks the queue in order, plans a way with plan_travel_routes, checks the
 * room with check_train_length and hands the result to start_travel. A request that cannot start
 * stays in its place with the reason as its status, so a later pass tries it again. The listener
 * gets the queue after changes to it, and the orders of the started travels go back to the caller.
 */
#include "supervisor/queue.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "network/tracks.h"
#include "rolling/footprint.h"
#include "supervisor/travel.h"

namespace ferrovanta {

// Stores the request under a fresh id but does not queue it; that takes enqueue_travel_request.
TravelRequestID register_travel_request(Supervisor& s, std::uint32_t train, std::optional<BlockSide> exit_side,
                                        BlockID target_block, std::optional<BlockSide> target_side) {
    const TravelRequestID id(s.next_request_id++);
    TravelRequest request;
    request.id = id;
    request.locomotive_id = train;
    request.exit_side = exit_side;
    request.target_block_id = target_block;
    request.target_side = target_side;
    s.requests.insert_or_assign(id, std::move(request));
    return id;
}

// Takes its own copy of the request, so the status and time set here do not reach the caller's.
void enqueue_travel_request(Supervisor& s, TravelRequest request, EventListener& listener, Clock& clock) {
    request.status = I18nMessage("travel.status.queued");
    request.submitted_at = utc_now(clock);
    s.request_queue.push_back(std::move(request));
    listener.travel_queue_updated(collect_queued_requests(s));
}

// An id that is not queued removes nothing, yet the queue is reported all the same.
void drop_queued_request(Supervisor& s, TravelRequestID id, EventListener& listener) {
    std::erase_if(s.request_queue, [&](const TravelRequest& r) { return r.id == id; });
    listener.travel_queue_updated(collect_queued_requests(s));
}

// A block that is unknown or has no name is shown by its number, such as "#7".
std::string block_display_name(const Infrastructure& infra, BlockID block) {
    const Block* b = infra.blocks.get(block);
    if (!b || b->name.empty()) return "#" + std::to_string(block.value);
    return b->name;
}

namespace {

constexpr double kLengthMarginMm = 40.0;

// Whole millimetres, halves away from zero.
std::string whole_mm(double mm) { return std::to_string(std::llround(mm)); }

bool is_key(const I18nMessage& m, std::string_view key) { return m.key == key; }

// The blocks the routes of a way ignoring occupancy run into that another
// train holds: "name (occupé)" or "name (réservé)", sorted, each once.
std::string blocking_details(const Infrastructure& infra, const Travel& way, BlockID start,
                             std::optional<std::uint32_t> train) {
    std::vector<std::string> items;
    for (std::uint32_t id : way.routes) {
        const Route* route = infra.routes.get(id);
        // The start block is left out, since the train's own presence there does not bar the way.
        if (!route || route->to.block_id == start) continue;
        const Block* block = infra.blocks.get(route->to.block_id);
        if (!block) continue;
        // Occupied wins over reserved, so a block that is both is listed as occupied. A
        // reservation by the asking train is no obstacle.
        if (block->occupied) {
            items.push_back(block->name + " (occupé)");
        } else if (block->reserved_by && (!train || *block->reserved_by != *train)) {
            items.push_back(block->name + " (réservé)");
        }
    }
    // A way can enter a block more than once; sorting brings equal entries together for `unique`
    // to drop.
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += items[i];
    }
    return out;
}

// The options of a request's first search: the room the train needs, its
// id, the tracks other trains hold and the paths it stands on.
RouteSearchOptions search_options(const Supervisor& s, const Infrastructure& infra, const TrainManager& trains,
                                  const Train& train, double speed_mms) {
    RouteSearchOptions options;
    options.train_length = needed_length(train, speed_mms);
    options.train_id = train.id;
    options.locked_tracks = collect_locked_tracks(s.active_travels, train.id, infra, trains);
    // Off the network the stored position means nothing, so no path is pinned.
    if (train.status.kind != TrainStatus::Kind::OffNetwork) {
        if (train.footprint.empty()) {
            options.footprint_paths[train.position.track_id] = train.position.path_id;
        } else {
            for (const TrackSpan& span : train.footprint) options.footprint_paths[span.track_id] = span.path_id;
        }
    }
    return options;
}

}  // namespace

double train_length_of(const Train& train) {
    const double extent = measured_extent(train.footprint);
    // NaN marks a missing cached length. It needs this test because std::max would return the NaN
    // given as its first argument.
    if (std::isnan(train.cached_length)) return extent;
    return std::max(train.cached_length, extent);
}

double needed_length(const Train& train, double speed_mms) {
    // At 200 mm/s with acceleration 100 braking takes 200 mm; a 300 mm train then needs 200 + 300
    // + 40 = 540 mm. Without a positive acceleration the braking part is left out.
    const double a = train.acceleration;
    const double braking = a > 0.0 ? speed_mms * speed_mms / (2.0 * a) : 0.0;
    return braking + train_length_of(train) + kLengthMarginMm;
}

// Searches once for a usable way, then again with fewer constraints to find out why there is none.
// The order decides the message: a target that is taken, blocks in the way, locked tracks, then
// the network itself. The searches share `planning`, so its routes and block lengths serve them
// all.
Result<Travel, I18nMessage> plan_travel_routes(const Infrastructure& infra, BlockID start,
                                               std::optional<BlockSide> exit_side, BlockID target,
                                               std::optional<BlockSide> target_side,
                                               const RouteSearchOptions& options, const TrainManager& trains,
                                               RoutePlanning& planning) {
    auto search = [&](const RouteSearchOptions& o, bool respect_occupancy) {
        return find_route_sequence(start, exit_side, target, target_side, infra, planning.routes, o,
                                   respect_occupancy, &trains, &planning.lengths);
    };
    auto free_way = search(options, true);
    if (free_way) return free_way;
    // These errors already name the cause, so no further search is made.
    if (is_key(free_way.error(), "travel.error.target_occupied") ||
        is_key(free_way.error(), "travel.error.target_reserved"))
        return Err(std::move(free_way).error());

    // A way that appears once occupancy is ignored proves that occupied or reserved blocks are the
    // obstacle.
    auto blocked_way = search(options, false);
    if (blocked_way)
        return Err(I18nMessage("travel.error.path_blocked",
                               {{"blocking_details", blocking_details(infra, *blocked_way, start, options.train_id)}}));

    // Occupancy stays ignored here, so a way found now was barred by the locked tracks.
    RouteSearchOptions unlocked = options;
    unlocked.locked_tracks.clear();
    if (search(unlocked, false)) return Err(I18nMessage("travel.error.track_locked"));

    // The error of the search without occupancy is used, as it speaks of the network and not of
    // the traffic.
    if (is_key(blocked_way.error(), "travel.error.no_reachable_blocks") ||
        is_key(blocked_way.error(), "travel.error.wrong_side"))
        return Err(std::move(blocked_way).error());
    auto name = [&](BlockID id) {
        const Block* block = infra.blocks.get(id);
        return block ? block->name : std::string("?");
    };
    return Err(I18nMessage("travel.error.no_physical_path", {{"from_block", name(start)}, {"to_block", name(target)}}));
}

// Checks the blocks where the train stops: those it reverses in and the last one. Blocks it merely
// runs through may be shorter than the train. With no routes to look at, the check passes.
Result<void, I18nMessage> check_train_length(const std::vector<std::uint32_t>& routes, const Train& train,
                                             double speed_mms, const Infrastructure& infra,
                                             BlockLengthCache* lengths) {
    const double length = train_length_of(train);
    const double needed = needed_length(train, speed_mms);
    if (routes.empty() || infra.routes.empty()) return {};

    const Route* last = infra.routes.get(routes.back());
    const std::string target_name = last ? block_display_name(infra, last->to.block_id) : std::string();
    std::vector<const Route*> records;
    records.reserve(routes.size());
    for (std::uint32_t id : routes)
        if (const Route* route = infra.routes.get(id)) records.push_back(route);
    if (records.empty()) return {};

    // A caller without a cache gets one that lasts for this call.
    BlockLengthCache own;
    BlockLengthCache& cache = lengths ? *lengths : own;
    // A block without a way has an infinite length here, so it always passes.
    auto too_short = [&](BlockID block, double& block_length) {
        block_length = cached_block_length(cache, infra, block);
        return needed > block_length;
    };
    double block_length = 0.0;
    for (std::size_t i = 1; i < records.size(); ++i) {
        // Leaving by the very end it arrived at means the train reverses in that block; a
        // different end means it runs on through.
        if (records[i]->from != records[i - 1]->to) continue;
        const BlockID block = records[i]->from.block_id;
        if (too_short(block, block_length))
            return Err(I18nMessage("travel.error.train_too_long_to_reverse",
                                   {{"block_name", block_display_name(infra, block)},
                                    {"target_name", target_name},
                                    {"train_length", whole_mm(length)},
                                    {"needed_length", whole_mm(needed)},
                                    {"block_length", whole_mm(block_length)}}));
    }
    const BlockID stop = records.back()->to.block_id;
    if (too_short(stop, block_length))
        return Err(I18nMessage("travel.error.train_too_long", {{"block_name", block_display_name(infra, stop)},
                                                               {"train_length", whole_mm(length)},
                                                               {"needed_length", whole_mm(needed)},
                                                               {"block_length", whole_mm(block_length)}}));
    return {};
}

// `i` moves on only past requests that stay queued. After a removal the next request has slid into
// the same index, so the loop continues without counting up.
std::vector<ExecutionCommand> process_travel_queue(Supervisor& s, Infrastructure& infra, EventListener& listener,
                                                   Log& log, const TrainManager& trains, Clock& clock) {
    std::vector<ExecutionCommand> orders;
    auto report = [&] { listener.travel_queue_updated(collect_queued_requests(s)); };
    // Built when a request first gets as far as planning and shared by the rest of the pass, so a
    // queue that merely waits costs no planning.
    std::optional<RoutePlanning> planning;

    std::size_t i = 0;
    while (i < s.request_queue.size()) {
        TravelRequest& request = s.request_queue[i];
        const std::uint32_t train_id = request.locomotive_id;

        // A train makes one travel at a time; its further requests wait here until the active one
        // is gone.
        if (auto active = s.active_travels.find(train_id); active != s.active_travels.end()) {
            const BlockID target = active->second.to.block_id;
            const Block* block = infra.blocks.get(target);
            request.status = I18nMessage("travel.error.already_travelling_to",
                                         {{"target_block", block ? block->name : "#" + std::to_string(target.value)}});
            ++i;
            continue;
        }
        const Train* train = trains.get(train_id);
        // Without its train a request can never start, so it is dropped rather than kept waiting.
        if (!train) {
            s.request_queue.erase(s.request_queue.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // A train off the network stands nowhere: its stored position is stale.
        const std::optional<BlockID> start = train->status.kind == TrainStatus::Kind::OffNetwork
                                                 ? std::nullopt
                                                 : block_of_track(infra, train->position.track_id);
        if (!start) {
            request.status = I18nMessage("travel.error.loco_not_in_block");
            ++i;
            continue;
        }

        if (!planning) planning.emplace(infra);
        const double speed = cruise_speed(s, train_id);
        const RouteSearchOptions options = search_options(s, infra, trains, *train, speed);
        auto plan = [&](const RouteSearchOptions& o) {
            return plan_travel_routes(infra, *start, request.exit_side, request.target_block_id, request.target_side,
                                      o, trains, *planning);
        };
        auto planned = plan(options);
        if (planned) {
            auto fits = check_train_length(planned->routes, *train, speed, infra, &planning->lengths);
            if (fits) {
                // Moved out before the erase, after which `request` no longer refers to this entry
                // and must not be used.
                TravelRequest taken = std::move(request);
                s.request_queue.erase(s.request_queue.begin() + static_cast<std::ptrdiff_t>(i));
                // Listeners see the request leave the queue before start_travel runs.
                report();
                Travel travel = std::move(*planned);
                // Copied, not moved, because `taken` is needed again if the start fails.
                travel.original_request = taken;
                travel.id = TravelID(s.next_travel_id++);
                auto started = start_travel(s, infra, listener, log, trains, train_id, std::move(travel), clock);
                if (started) {
                    orders.insert(orders.end(), std::make_move_iterator(started->begin()),
                                  std::make_move_iterator(started->end()));
                    continue;
                }
                taken.status = std::move(started).error();
                // Put back at its old place, so a failed start does not cost the request its turn.
                // Counting up afterwards keeps this pass from trying it again without end.
                s.request_queue.insert(s.request_queue.begin() + static_cast<std::ptrdiff_t>(i), std::move(taken));
                report();
                ++i;
                continue;
            }
            request.status = std::move(fits).error();
        } else {
            // Is it the train's own footing that bars the way, or its length?
            RouteSearchOptions loose = options;
            loose.footprint_paths.clear();
            // If a way exists once the paths under the train are no longer fixed, its position on
            // them is what bars it.
            if (plan(loose)) {
                request.status = I18nMessage("travel.error.train_on_turnout");
            } else {
                // The footprint stays cleared, so this search drops both constraints. A way found
                // now lets check_train_length name the block that is too short, with the lengths.
                loose.train_length.reset();
                auto any_length = plan(loose);
                if (any_length) {
                    auto fits = check_train_length(any_length->routes, *train, speed, infra, &planning->lengths);
                    // When the length turns out to fit, the error of the first, fully constrained
                    // plan is the one shown.
                    request.status = fits ? planned.error() : std::move(fits).error();
                } else {
                    request.status = planned.error();
                }
            }
        }
        report();
        ++i;
    }
    // Covers the branches above that change a status or drop a request without reporting; it runs
    // for an empty queue too.
    report();
    return orders;
}

}  // namespace ferrovanta
