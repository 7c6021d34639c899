#pragma once
// What the project's command station knows, as the page shows it: the values
// of "stationStatus", "trackPower", "stationDetails" and
// "missingLocomotives". The page's queries and the execution step's pushes
// write them with these same functions, so a reply and a push never differ.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "infra/ids.h"
#include "json/writer.h"
#include "rolling/locomotive.h"
#include "stations/command_station.h"

namespace ferrovanta {

struct Project;

// "connecting", "online", "offline".
std::string_view station_status_name(ConnectionStatus status);
// "on", "off", "short-circuit", "emergency-stop".
std::string_view track_power_name(TrackPowerState power);

struct MissingLocomotive {
    LocomotiveID id;
    std::string name;
    std::uint16_t address = 0;
    bool operator==(const MissingLocomotive&) const = default;
};

// The project's locomotives whose address the station does not know, by
// address, then by name byte by byte; empty when the station keeps no list.
// Locomotives alike in both keep their id order.
std::vector<MissingLocomotive> missing_locomotives(const LocomotiveManager& locomotives,
                                                   const std::optional<std::set<std::uint16_t>>& known);
// The same for the project and its station. Called under the project lock.
std::vector<MissingLocomotive> missing_locomotives(const Project& project);

// {"<id>":"online", …}
void write_station_statuses(JsonWriter& w, const std::map<std::string, ConnectionStatus>& statuses);
// {"<id>":"on", …}
void write_track_powers(JsonWriter& w, const std::map<std::string, TrackPowerState>& powers);
// {"<id>":{"kind":"Lenz","interface_address":3}, …}, the address only when known.
void write_station_details(JsonWriter& w, const std::map<std::string, std::optional<std::uint8_t>>& addresses);
// [{"id":…,"name":…,"address":…}, …]
void write_missing_locomotives(JsonWriter& w, const std::vector<MissingLocomotive>& missing);

}  // namespace ferrovanta
