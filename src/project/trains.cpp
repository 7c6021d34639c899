/*
 * Checks a vehicle list before it is used, takes a locomotive out of its train, and republishes
 * trains whose views an edit of the network changed. Removal finds the train by locomotive,
 * shortens it in place, then either publishes it or drops it from the supervisor and the train
 * store. For an edit, the views are built once before and once after, and only differences reach
 * the listener.
 */
#include "project/trains.h"

#include <string>
#include <variant>

#include "project/project.h"
#include "rolling/footprint.h"
#include "supervisor/supervisor.h"

namespace ferrovanta {

Result<std::set<std::uint32_t>, I18nMessage> validate_composition(const Project& project,
                                                                  const std::vector<Vehicle>& composition) {
    std::set<std::uint32_t> ids;
    for (const Vehicle& vehicle : composition) {
        if (const auto* loco = std::get_if<LocomotiveVehicle>(&vehicle)) {
            if (!project.locomotives.contains(loco->id)) return Err(I18nMessage("locomotive.error.loco_not_found"));
            // The insert fails on an id already seen, so locomotive 7, a wagon, then 7 again stops
            // at the third vehicle.
            if (!ids.insert(loco->id.value).second) return Err(I18nMessage("train.error.locomotive_twice"));
        } else if (!(std::get<Wagon>(vehicle).length_mm > 0.0)) {
            // The negated test also turns away a NaN length, which a plain "<= 0" would let
            // through.
            return Err(I18nMessage("train.error.wagon_length"));
        }
    }
    if (ids.empty()) return Err(I18nMessage("train.error.no_locomotive"));
    return ids;
}

bool remove_locomotive_from_trains(Project& project, LocomotiveID locomotive) {
    const Train* holder = train_of_locomotive(project.trains, locomotive);
    if (!holder) return false;
    // Copied out because the id is still needed for the path after the entity has been removed.
    const std::uint32_t train_id = holder->id;
    Train& train = *project.trains.get(train_id);
    std::erase_if(train.composition, [&](const Vehicle& v) {
        const auto* loco = std::get_if<LocomotiveVehicle>(&v);
        return loco && loco->id == locomotive;
    });
    EventListener& listener = *project.listener;
    if (!composition_locomotives(train.composition).empty()) {
        publish_train_update(train, project.locomotives, project.infra, listener);
        return true;
    }
    forget_locomotive(project.supervisor, train_id, project.infra, listener, *project.log);
    (void)project.trains.remove_entity(train_id);
    listener.emit_update("trains.entities." + std::to_string(train_id), JsonValue());
    return true;
}

TrainsOnEditedNetwork::TrainsOnEditedNetwork(const Project& project) {
    for (const auto& [id, train] : project.trains)
        before_.emplace(id, build_published_views(train, project.locomotives, project.infra));
}

void TrainsOnEditedNetwork::publish_changed(Project& project) {
    for (const auto& [id, train] : project.trains.sorted()) {
        Train& t = *project.trains.get(id);
        // The stored footprint may still fit the head and the length while it
        // runs over a joint that is gone.
        t.footprint.clear();
        refresh_train_footprint(t, project.infra, project.locomotives);
        PublishedViews views = build_published_views(t, project.locomotives, project.infra);
        auto was = before_.find(id);
        // A train with no earlier views is published as well.
        if (was != before_.end() && was->second == views) continue;
        publish_views(views, *project.listener);
    }
}

}  // namespace ferrovanta
