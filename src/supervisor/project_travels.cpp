/*
 * Keeps running travels in step with the project when trains are stopped or the route table is
 * rebuilt. A rebuild copies the routes in use, replaces the table, moves each travel to the
 * matching new ids and cancels the travels that cannot be matched, through stop_and_cancel_travel.
 */
#include "supervisor/project_travels.h"

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "project/project.h"
#include "supervisor/routes.h"

namespace ferrovanta {

void stop_and_cancel_travel(Project& project, std::uint32_t train_id) {
    (void)cancel_train_travel(project.supervisor, train_id, project.infra, *project.listener, *project.log);
    // The cancel result is ignored on purpose of the steps below: the train is stopped even when
    // it had no travel.
    if (project.mode == ExecutionMode::Normal) project.pending_commands.push_back(SetTrainSpeed{train_id, 0.0});
    if (Train* train = project.trains.get(train_id)) train->target_speed = 0.0;
}

void rebuild_routes_and_travels(Project& project) {
    Infrastructure& infra = project.infra;
    EventListener& listener = *project.listener;
    Supervisor& supervisor = project.supervisor;

    // The routes the travels hold, as they were.
    std::unordered_map<std::uint32_t, Route> held;
    // Copied by value and before the rebuild, because afterwards the old ids can no longer be
    // resolved in the table.
    for (const auto& [train, travel] : supervisor.active_travels) {
        for (std::uint32_t id : travel.routes)
            if (const Route* route = infra.routes.get(id)) held.emplace(id, *route);
    }

    rebuild_routes(infra, listener);
    // Cleared ahead of the early return, so it happens without active travels too.
    supervisor.block_ways.clear();
    if (supervisor.active_travels.empty()) return;

    // A pair of ends has at most one route.
    std::map<std::pair<BlockEnd, BlockEnd>, const Route*> by_ends;
    for (const auto& [id, route] : infra.routes) by_ends.emplace(std::pair{route.from, route.to}, &route);
    // Same ends are not enough: a route that now runs over other tracks counts as lost.
    auto successor = [&](std::uint32_t id) -> std::optional<std::uint32_t> {
        auto old = held.find(id);
        if (old == held.end()) return std::nullopt;
        auto now = by_ends.find({old->second.from, old->second.to});
        if (now == by_ends.end() || now->second->path != old->second.path) return std::nullopt;
        return now->second->id;
    };

    // Collected first, because cancelling while looping over the active travels could invalidate
    // the loop.
    std::vector<std::uint32_t> lost;
    for (auto& [train, travel] : supervisor.active_travels) {
        std::vector<std::uint32_t> ids;
        ids.reserve(travel.routes.size());
        for (std::uint32_t id : travel.routes) {
            const std::optional<std::uint32_t> next = successor(id);
            if (!next) break;
            ids.push_back(*next);
        }
        // A travel is moved as a whole or not at all; a lost one keeps its old ids, which the
        // release below looks up in `held`.
        if (ids.size() != travel.routes.size()) {
            lost.push_back(train);
            continue;
        }
        if (ids == travel.routes) continue;
        travel.routes = std::move(ids);
        listener.active_travel_updated(train, travel);
    }
    for (std::uint32_t train : lost) {
        const Travel& travel = supervisor.active_travels.at(train);
        const auto blocks = travel_blocks(travel, [&](std::uint32_t id) -> const Route* {
            auto it = held.find(id);
            return it == held.end() ? nullptr : &it->second;
        });
        // Must come before the cancel, which can no longer find the blocks through the new table.
        release_reserved_blocks(blocks, train, infra, listener, *project.log);
        stop_and_cancel_travel(project, train);
    }
}

}  // namespace ferrovanta
