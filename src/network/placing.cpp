/*
 * Turns a catalogue reference into a track on the layout together with the motors its paths need.
 * create_track_instance has placeable_definition refuse unusable references before anything
 * changes, collects the motor names, adds and reports the track, and then adds the motors, which
 * need the id the track has just received.
 */
#include "network/placing.h"

#include <algorithm>
#include <set>
#include <utility>

#include "network/flexible_track.h"

namespace ferrovanta {

Result<const TrackDefinition*> placeable_definition(const Infrastructure& infra, Vendor vendor,
                                                    std::string_view reference) {
    const TrackDefinition* definition = infra.catalog ? infra.catalog->find_definition(vendor, reference) : nullptr;
    // The id is a hash of the key: a collision must not pass for the piece asked for.
    if (!definition || definition->vendor != vendor || definition->reference != reference)
        return Err("Definition not found: " + std::string(vendor_name(vendor)) + " reference " +
                   std::string(reference));
    // Callers can rely on a first path existing: create_track_instance takes paths.front() as the
    // active path without asking again.
    if (definition->paths.empty()) return Err(std::string("Definition has no paths"));
    return definition;
}

std::vector<std::string> actuator_names_of_paths(const std::vector<PathID>& paths,
                                                 const TrackCatalog::PathMap& catalog_paths) {
    // The set removes repeats and sorts: paths that need {B, A} and {A} give A, B. Only the names
    // matter here; the positions they require are ignored.
    std::set<std::string> names;
    for (PathID id : paths) {
        auto it = catalog_paths.find(id);
        if (it == catalog_paths.end()) continue;
        for (const auto& [name, position] : it->second.required_settings) names.insert(name);
    }
    return {names.begin(), names.end()};
}

std::optional<FlexibleData> initial_flexible_data(const TrackCatalog& catalog, const TrackDefinition& definition) {
    if (definition.ports.size() < 2) return std::nullopt;
    const DefinitionPort* first = catalog.port(definition.ports[0]);
    const DefinitionPort* second = catalog.port(definition.ports[1]);
    if (!first || !second) return std::nullopt;
    const Point a{first->x, first->y};
    const Point b{second->x, second->y};
    FlexibleData data;
    // For ports at (0, 0) and (90, 0) the handles land at (30, 0) and (60, 0). The outer sides of
    // the two end nodes have no handle because no segment uses them.
    data.path = {
        FlexNode{a, std::nullopt, Point{a.x + (b.x - a.x) / 3.0, a.y + (b.y - a.y) / 3.0}},
        FlexNode{b, Point{b.x + (a.x - b.x) / 3.0, b.y + (a.y - b.y) / 3.0}, std::nullopt},
    };
    data.length = flex_path_length(data.path);
    return data;
}

Result<TrackID> create_track_instance(Infrastructure& infra, EventListener& listener, Vendor vendor,
                                      std::string_view reference, Point position, double rotation_deg) {
    auto found = placeable_definition(infra, vendor, reference);
    if (!found) return Err(std::move(found).error());
    const TrackDefinition& definition = **found;
    // Dereferencing the catalogue relies on the check above, since placeable_definition fails
    // without one.
    const TrackCatalog& catalog = *infra.catalog;
    const std::vector<std::string> names = actuator_names_of_paths(definition.paths, catalog.paths());

    TrackInstance track;
    track.vendor = vendor;
    track.reference = std::string(reference);
    track.definition = definition.id;
    track.position = position;
    track.rotation = rotation_deg;
    track.active_path_id = definition.paths.front();
    // This may still be empty when the definition lacks two known ports; the track is placed all
    // the same.
    if (definition.kind == TrackType::Flexible) track.flexible_data = initial_flexible_data(catalog, definition);
    // `add_entity` takes the first free id at or above the counter, so a file
    // whose counter lags behind its records loses none of them.
    auto id = infra.tracks.add_entity(std::move(track));
    if (!id) return Err(std::move(id).error());
    // The track was moved into the store, so the listener gets the stored record, looked up by its
    // new id.
    listener.track_updated({*infra.tracks.get(*id)}, {});

    for (const std::string& name : names) {
        Actuator actuator;
        actuator.track_id = *id;
        actuator.role = name;
        actuator.kind = ActuatorKind::Binary;
        actuator.label = "Motor " + std::to_string(id->value) + "/" + name;
        actuator.address = 0;
        actuator.address_chosen = false;
        actuator.state = "Straight";
        auto actuator_id = infra.actuators.add_entity(std::move(actuator));
        // A motor that cannot be added is skipped without undoing anything: the track is already
        // stored and reported, so the call still succeeds with fewer motors.
        if (!actuator_id) continue;
        listener.actuator_updated(*infra.actuators.get(*actuator_id));
    }
    return *id;
}

}  // namespace ferrovanta
