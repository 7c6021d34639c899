/*
 * Keeps the active path of each piece in line with its motors, and answers whether moving a motor
 * would disturb a train. A new position is stored and reported, then the motors' settings are
 * gathered by role and matched against what the piece's paths require. The whole-network sync
 * gathers those settings once and runs the same matching per piece. Choosing a path by index
 * bypasses the motors, so a later sync may replace it. The setters do not consult the train guard
 * themselves; it compares against the stored position, so it has to be asked before the move.
 */
#include "network/active_paths.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog/track_catalog.h"
#include "i18n/translate.h"
#include "network/lookups.h"
#include "project/modes.h"
#include "project/project.h"
#include "shell/native_texts.h"

namespace ferrovanta {

using network_detail::catalog_path;
using network_detail::definition_of;

namespace {

// Role -> position of every motor of the piece, built afresh on each use so
// it can never fall out of step with the actuators. Of two motors with one
// role, the first met keeps it.
RequiredSettings actuator_settings(const Infrastructure& infra, TrackID track) {
    RequiredSettings settings;
    for (const auto& [id, actuator] : infra.actuators)
        if (actuator.track_id == track) settings.emplace(actuator.role, actuator.state);
    return settings;
}

// The same for every piece in one pass, the motors met in the same order.
std::unordered_map<TrackID, RequiredSettings> every_actuator_setting(const Infrastructure& infra) {
    std::unordered_map<TrackID, RequiredSettings> settings;
    // The subscript creates a piece's map at its first motor, so a piece without motors has no
    // entry here.
    for (const auto& [id, actuator] : infra.actuators)
        settings[actuator.track_id].emplace(actuator.role, actuator.state);
    return settings;
}

// Roles missing from `settings` fail, while extra roles are ignored: {a: left, b: right} satisfies
// {a: left} but not {a: left, c: right}. An empty `required` is satisfied by anything, which is
// why the callers test for that case separately.
bool settings_satisfy(const RequiredSettings& settings, const RequiredSettings& required) {
    for (const auto& [role, position] : required) {
        auto it = settings.find(role);
        if (it == settings.end() || it->second != position) return false;
    }
    return true;
}

void report_track(EventListener& listener, const TrackInstance& track) { listener.track_updated({track}, {}); }

// The active path the motors' settings call for (see the header).
void sync_path(const Infrastructure& infra, EventListener& listener, TrackInstance& track,
               const TrackDefinition& definition, const RequiredSettings& settings) {
    if (!settings.empty()) {
        const DefinitionPath* active = catalog_path(infra, track.active_path_id);
        // Several paths can agree with the same motors. Keeping the current one stops a sync from
        // replacing a path picked by index with an earlier match.
        if (active && !active->required_settings.empty() && settings_satisfy(settings, active->required_settings))
            return;
        for (PathID path_id : definition.paths) {
            // A path the catalogue does not hold cannot be chosen; the
            // built-in catalogue never lists one.
            const DefinitionPath* path = catalog_path(infra, path_id);
            // A path that requires nothing would match every setting and hide the later ones, so
            // it is left to the fallback below.
            if (!path || path->required_settings.empty()) continue;
            if (!settings_satisfy(settings, path->required_settings)) continue;
            if (track.active_path_id == path_id) return;
            track.active_path_id = path_id;
            report_track(listener, track);
            return;
        }
    }
    // Reached without motors or when no path matches them. `front()` needs a non-empty list, which
    // both callers check beforehand. If the first path does require motors, the active path stays
    // as it was.
    const PathID first = definition.paths.front();
    const DefinitionPath* first_path = catalog_path(infra, first);
    if (first_path && first_path->required_settings.empty() && track.active_path_id != first) {
        track.active_path_id = first;
        report_track(listener, track);
    }
}

}  // namespace

void set_actuator_state(Infrastructure& infra, EventListener& listener, ActuatorID id, std::string position) {
    Actuator* actuator = infra.actuators.get(id);
    if (!actuator) return;
    // The state is written first because the sync reads it back from the motor table. Setting the
    // position it already has still reports the motor, but the path is reported only if it
    // changes.
    actuator->state = std::move(position);
    listener.actuator_updated(*actuator);
    sync_track_path_from_actuators(infra, listener, actuator->track_id);
}

void sync_track_path_from_actuators(Infrastructure& infra, EventListener& listener, TrackID id) {
    TrackInstance* track = infra.tracks.get(id);
    if (!track) return;
    const TrackDefinition* definition = definition_of(infra, *track);
    if (!definition || definition->paths.empty()) return;
    sync_path(infra, listener, *track, *definition, actuator_settings(infra, id));
}

void sync_every_track_path_from_actuators(Infrastructure& infra, EventListener& listener) {
    const std::unordered_map<TrackID, RequiredSettings> by_track = every_actuator_setting(infra);
    // Stands in for pieces without motors. It outlives the loop, so the call below can bind a
    // reference to it or to the stored map without a copy.
    const RequiredSettings none;
    for (TrackID id : infra.tracks.sorted_ids()) {
        TrackInstance* track = infra.tracks.get(id);
        const TrackDefinition* definition = definition_of(infra, *track);
        if (!definition || definition->paths.empty()) continue;
        auto it = by_track.find(id);
        sync_path(infra, listener, *track, *definition, it == by_track.end() ? none : it->second);
    }
}

Result<void> set_actuator_config(Infrastructure& infra, EventListener& listener, ActuatorID id, std::string label,
                                 std::uint16_t address, ActuatorKind kind, bool is_inverted,
                                 std::map<std::string, std::uint32_t> mapping, bool commit) {
    Actuator* actuator = infra.actuators.get(id);
    if (!actuator) return Err(std::string("Actuator not found"));
    actuator->label = std::move(label);
    actuator->address = address;
    actuator->kind = kind;
    actuator->is_inverted = is_inverted;
    actuator->mapping = std::move(mapping);
    // Once true it stays true: a commit followed by an edit with `commit` false still leaves the
    // address chosen, although that edit overwrites the address itself.
    actuator->address_chosen = actuator->address_chosen || commit;
    listener.actuator_updated(*actuator);
    return {};
}

Result<void> set_active_path_index(Infrastructure& infra, EventListener& listener, TrackID id, std::uint32_t index) {
    TrackInstance* track = infra.tracks.get(id);
    if (!track) return Err(std::string("Track not found"));
    const TrackDefinition* definition = definition_of(infra, *track);
    if (!definition) return Err(std::string("Track definition not found"));
    if (definition->paths.empty()) return Err(std::string("Track has no paths"));
    // With three paths the indexes 0, 1 and 2 are accepted and 3 is refused.
    if (index >= definition->paths.size()) return Err(std::string("Path index out of bounds"));
    const PathID chosen = definition->paths[index];
    // Picking the path that is already active succeeds without a report.
    if (track->active_path_id == chosen) return {};
    track->active_path_id = chosen;
    report_track(listener, *track);
    return {};
}

std::optional<std::string> train_on_actuator_track(const Infrastructure& infra, const TrainManager& trains,
                                                   ActuatorID id, const std::string& position) {
    const Actuator* actuator = infra.actuators.get(id);
    // A motor already at the asked position would not move, so no train can be in its way.
    if (!actuator || actuator->state == position) return std::nullopt;
    if (!infra.catalog || infra.catalog->paths().empty()) return std::nullopt;

    for (const auto& [train_id, train] : trains.sorted()) {
        if (train->status.kind == TrainStatus::Kind::OffNetwork) continue;
        std::vector<TrackSpan> spans = train->footprint;
        // A train without a footprint is judged by its position alone, as a span of no length.
        // Only the span's track and path are read below.
        if (spans.empty()) {
            const NetworkPosition& front = train->position;
            spans.push_back({front.path_id, front.abscissa, front.abscissa, 1.0, front.track_id});
        }
        for (const TrackSpan& span : spans) {
            if (span.track_id != actuator->track_id) continue;
            const DefinitionPath* path = catalog_path(infra, span.path_id);
            if (!path) continue;
            auto required = path->required_settings.find(actuator->role);
            // What counts is the path under the train, not the piece's active path. If that path
            // needs this role at "left", asking for "left" passes and "right" names the train; a
            // path that does not mention the role never blocks the move.
            if (required == path->required_settings.end() || required->second == position) continue;
            if (!train->name.empty()) return train->name;
            // An unnamed train with id 7 is reported as "#7".
            return "#" + std::to_string(train->id);
        }
    }
    return std::nullopt;
}

Result<void> check_turnout_under_train(const SharedLocale& locale, const Project& project, ActuatorID id,
                                       const std::string& position) {
    const bool guarded = project.interaction_mode == InteractionMode::Auto ||
                         (project.interaction_mode == InteractionMode::Manual &&
                          project.mode == ExecutionMode::Simulation);
    // In the other mode combinations the motor may move even with a train on it.
    if (!guarded) return {};
    std::optional<std::string> train = train_on_actuator_track(project.infra, project.trains, id, position);
    if (!train) return {};
    std::string text = translate(locale.get(), "turnout.error.under_train");
    const std::string placeholder = "{train}";
    // The search resumes behind the inserted label, so a train whose name itself contains
    // "{train}" is not expanded again and the loop ends.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + train->size())) {
        text.replace(at, placeholder.size(), *train);
    }
    return Err(std::move(text));
}

}  // namespace ferrovanta
