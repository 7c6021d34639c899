/*
 * Writes the command station's state as JSON for the page and works out which of the project's
 * locomotives the station does not know. The two name functions turn enumerators into the words
 * the page reads, and the writers use them while walking maps, so objects come out in id order and
 * equal values give equal text. Each writer emits one complete JSON value and leaves the
 * surrounding key to its caller.
 */
#include "execution/station_reports.h"

#include <algorithm>

#include "project/project.h"

namespace ferrovanta {

std::string_view station_status_name(ConnectionStatus status) {
    switch (status) {
        case ConnectionStatus::Connecting: return "connecting";
        case ConnectionStatus::Online: return "online";
        case ConnectionStatus::Offline: return "offline";
    }
    // Reached only for a value outside the enumerators; it then reads as not connected.
    return "offline";
}

std::string_view track_power_name(TrackPowerState power) {
    switch (power) {
        case TrackPowerState::On: return "on";
        case TrackPowerState::Off: return "off";
        case TrackPowerState::ShortCircuit: return "short-circuit";
        case TrackPowerState::EmergencyStop: return "emergency-stop";
    }
    return "off";
}

std::vector<MissingLocomotive> missing_locomotives(const LocomotiveManager& locomotives,
                                                   const std::optional<std::set<std::uint16_t>>& known) {
    std::vector<MissingLocomotive> out;
    // No list and an empty list differ: without a list nothing is reported, while a station that
    // keeps an empty one makes every locomotive missing.
    if (!known) return out;
    // Id order first, so that the stable sort leaves twins in an order that
    // does not depend on how the collection happens to be stored.
    for (const auto& [id, loco] : locomotives.sorted()) {
        if (!known->contains(loco->address)) out.push_back({id, loco->name, loco->address});
    }
    // Addresses 7 "B", 3 "B", 3 "A" come out as 3 "A", 3 "B", 7 "B".
    std::stable_sort(out.begin(), out.end(), [](const MissingLocomotive& a, const MissingLocomotive& b) {
        if (a.address != b.address) return a.address < b.address;
        return a.name < b.name;
    });
    return out;
}

std::vector<MissingLocomotive> missing_locomotives(const Project& project) {
    return missing_locomotives(project.locomotives, project.command_station->known_locomotive_addresses());
}

void write_station_statuses(JsonWriter& w, const std::map<std::string, ConnectionStatus>& statuses) {
    w.begin_object();
    for (const auto& [id, status] : statuses) w.field_string(id, station_status_name(status));
    w.end_object();
}

void write_track_powers(JsonWriter& w, const std::map<std::string, TrackPowerState>& powers) {
    w.begin_object();
    for (const auto& [id, power] : powers) w.field_string(id, track_power_name(power));
    w.end_object();
}

void write_station_details(JsonWriter& w, const std::map<std::string, std::optional<std::uint8_t>>& addresses) {
    w.begin_object();
    for (const auto& [id, address] : addresses) {
        w.key(id);
        w.begin_object();
        // Only the Lenz interfaces have an address to report.
        w.field_string("kind", "Lenz");
        // An unknown address leaves the key out instead of writing null or 0, so the page can tell
        // it from a real address.
        if (address) w.field_u64("interface_address", *address);
        w.end_object();
    }
    w.end_object();
}

void write_missing_locomotives(JsonWriter& w, const std::vector<MissingLocomotive>& missing) {
    w.begin_array();
    for (const MissingLocomotive& m : missing) {
        w.begin_object();
        w.field_u64("id", m.id.value);
        w.field_string("name", m.name);
        w.field_u64("address", m.address);
        w.end_object();
    }
    w.end_array();
}

}  // namespace ferrovanta
