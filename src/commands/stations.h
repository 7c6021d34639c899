#pragma once
// The page's hardware commands: the configured stations (get_hardware_config,
// update_hardware_config), what the running station reports
// (get_station_statuses, get_track_powers, get_station_details,
// get_missing_locomotives), the machine's serial ports and the track power.

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "project/hardware_config.h"
#include "stations/command_station.h"

namespace ferrovanta {

class CommandDispatcher;
class ProjectNeighbours;
class SharedProject;
class Shell;

// Null on success and also when `stations` is what the project already has
// (then nothing happens at all). A configuration that does not validate
// changes nothing and fails with its message, as {key, params}. Otherwise the
// old configuration goes on the undo stack, the new one is stored, the
// station restarted and the page told ("hardware").
Result<std::string> update_hardware_config(ProjectNeighbours& neighbours, SharedProject& shared,
                                           std::vector<CommandStationConfig> stations);

// `sysfs_root` is where list_serial_ports looks (tests give a fake tree).
void register_station_commands(CommandDispatcher& dispatcher, std::filesystem::path sysfs_root = "/sys");

}  // namespace ferrovanta
