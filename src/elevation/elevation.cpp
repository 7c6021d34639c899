/*
 * Keeps one altitude per track end in the track's port_altitudes, rounded to 0.001 mm, with 0
 * represented by a missing entry. Writes go through set_port_altitude and reads through
 * port_altitude, so both sides agree on that. Which ports a track has comes from its catalogue
 * definition, and a track without one is treated as having none. Single writes are silent: the
 * caller gathers the changed ids and hands them to notify_tracks_changed, as
 * set_all_port_altitudes does itself.
 */
#include "elevation/elevation.h"

#include <cmath>

#include <fmt/format.h>

#include "network/connectivity.h"
#include "network/lookups.h"

namespace ferrovanta {

namespace {

// At 1000 steps per unit 0.0126 scales to 12.6 and gives 0.013, while 1e306 would scale past the
// largest double, so it is returned untouched.
double round_to(double v, double steps_per_unit) {
    const double scaled = v * steps_per_unit;
    // Beyond 2^53 steps every double is already a whole number of them.
    if (!std::isfinite(scaled)) return v;
    return std::round(scaled) / steps_per_unit;
}

}  // namespace

double round_altitude(double v) { return round_to(v, 1000.0); }
double round_scenery_height(double v) { return round_to(v, 10.0); }

void set_port_altitude(Infrastructure& infra, TrackID track, PortID port, double altitude) {
    TrackInstance* piece = infra.tracks.get(track);
    if (!piece) return;
    // A non-finite value would be saved as null and make the file unreadable.
    if (!std::isfinite(altitude)) return;
    const double rounded = round_altitude(altitude);
    // 0.0004 rounds to 0 and drops the entry; -0.0004 gives -0.0, which also compares equal to 0.
    // port_altitude reads the missing entry back as 0.
    if (rounded == 0.0) piece->port_altitudes.erase(port);
    else piece->port_altitudes[port] = rounded;
}

double port_altitude(const Infrastructure& infra, TrackID track, PortID port) {
    const TrackInstance* piece = infra.tracks.get(track);
    if (!piece) return 0.0;
    auto it = piece->port_altitudes.find(port);
    return it == piece->port_altitudes.end() ? 0.0 : it->second;
}

double altitude_at_port(const Infrastructure& infra, TrackID track, PortID port) {
    if (auto other = linked_port(infra, PortReference{track, port}))
        return port_altitude(infra, other->track, other->port);
    return port_altitude(infra, track, port);
}

std::vector<PortID> ports_of_track(const Infrastructure& infra, TrackID track) {
    const TrackDefinition* definition = network_detail::definition_of(infra, track);
    return definition ? definition->ports : std::vector<PortID>{};
}

std::vector<PortID> connected_ports_in_set(const Infrastructure& infra, const std::unordered_set<TrackID>& set,
                                           TrackID track) {
    std::vector<PortID> out;
    if (set.empty()) return out;
    const TrackDefinition* definition = network_detail::definition_of(infra, track);
    if (!definition) return out;
    for (PortID port : definition->ports) {
        auto other = linked_port(infra, PortReference{track, port});
        // A track whose two ends are linked to each other does not count as connected, even when
        // it is in the set itself.
        if (other && other->track != track && set.count(other->track)) out.push_back(port);
    }
    return out;
}

Result<void> set_all_port_altitudes(Infrastructure& infra, EventListener& listener, std::span<const TrackID> ids,
                                    double altitude) {
    for (TrackID id : ids) {
        if (!infra.tracks.contains(id)) return Err(fmt::format("Track not found: TrackID({})", id.value));
    }
    for (TrackID id : ids) {
        for (PortID port : ports_of_track(infra, id)) set_port_altitude(infra, id, port, altitude);
    }
    // The report follows the list, not the writes: a track that already had this altitude is
    // reported too, and an id listed twice is reported once.
    notify_tracks_changed(infra, listener, std::set<TrackID>(ids.begin(), ids.end()));
    return {};
}

bool track_is_flat(const Infrastructure& infra, TrackID track) {
    const TrackDefinition* definition = network_detail::definition_of(infra, track);
    if (!definition) return true;
    const std::vector<PortID>& ports = definition->ports;
    // Neighbours in catalogue order are compared, not the extremes: ports at 0, 0.4 and 0.8 count
    // as flat although the outer two differ by more than the tolerance.
    for (std::size_t i = 1; i < ports.size(); ++i) {
        if (!altitudes_match(port_altitude(infra, track, ports[i - 1]), port_altitude(infra, track, ports[i])))
            return false;
    }
    return true;
}

void notify_tracks_changed(const Infrastructure& infra, EventListener& listener, const std::set<TrackID>& ids) {
    std::vector<TrackInstance> copies;
    for (TrackID id : ids) {
        if (const TrackInstance* piece = infra.tracks.get(id)) copies.push_back(*piece);
    }
    if (copies.empty()) return;
    listener.track_updated(copies, {});
}

void notify_track_changed(const Infrastructure& infra, EventListener& listener, TrackID id) {
    notify_tracks_changed(infra, listener, std::set<TrackID>{id});
}

}  // namespace ferrovanta
