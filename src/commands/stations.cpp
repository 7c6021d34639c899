/*
 * Serves the page's hardware commands: queries, a power order and the change of the station
 * configuration. A query takes its answer from the project or its running station under the lock
 * and is written as JSON afterwards. A new configuration is validated before the lock is taken,
 * then compared, stored and put to work by a station restart under a single hold of it.
 */
#include "commands/stations.h"

#include <utility>

#include "commands/dispatcher.h"
#include "services/services.h"
#include "execution/station_reports.h"
#include "project/history.h"
#include "project/shared_project.h"
#include "shell/command_router.h"
#include "shell/native_texts.h"
#include "stations/serial_ports.h"

namespace ferrovanta {

namespace {

// The writer fills a string local to this call, so `write` must finish its value before it returns
// and not keep the writer.
template <class F>
std::string written_json(F&& write) {
    std::string out;
    JsonWriter w(out);
    write(w);
    return out;
}

// A station query: the project is locked only while the station answers; the
// reply is written after.
template <class Ask, class Write>
CommandBody station_read(Ask ask, Write write) {
    // Both callables are captured by copy, because the body runs long after the registration has
    // returned.
    return [ask, write](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        // `auto` keeps the answer by value. `ask` must therefore return data that stands on its
        // own, as get_hardware_config does with a copy of the configuration, and nothing that
        // points into the project.
        auto value = (*shared)->with([&](Project& p) { return ask(p); });
        return written_json([&](JsonWriter& w) { write(w, value); });
    };
}

}  // namespace

Result<std::string> update_hardware_config(ProjectNeighbours& neighbours, SharedProject& shared,
                                           std::vector<CommandStationConfig> stations) {
    // The check needs only the given list. Its message is written as an object, ready to be the
    // error reply without further quoting.
    if (auto problem = validate_hardware_config(stations)) {
        return Err(written_json([&](JsonWriter& w) { json_write(w, *problem); }));
    }
    auto project = shared.lock();
    // Comes before the undo step, so that saving an unchanged form neither adds an empty step nor
    // interrupts the running station.
    if (project->hardware.command_stations == stations) return std::string("null");
    push_undo_snapshot(*project, "history.update_hardware");
    // Has to precede the restart, which is given the project and not the list, and so can find the
    // new stations only there.
    project->hardware.command_stations = std::move(stations);
    restart_command_station(neighbours, *project);
    project->listener->emit_update("hardware", hardware_config_to_value(project->hardware));
    project->dirty = true;
    return std::string("null");
}

void register_station_commands(CommandDispatcher& dispatcher, std::filesystem::path sysfs_root) {
    (void)dispatcher.add("get_hardware_config",
                         station_read([](Project& p) { return p.hardware; },
                                      [](JsonWriter& w, const HardwareConfig& c) { json_write(w, c); }));
    (void)dispatcher.add("list_serial_ports", [sysfs_root](CommandContext&) -> Result<std::string> {
        // Needs neither the project nor its lock, so it also answers while no project state is
        // registered.
        const auto ports = list_serial_ports(sysfs_root);
        return written_json([&](JsonWriter& w) { json_write(w, ports); });
    });
    (void)dispatcher.add("get_station_statuses",
                         station_read([](Project& p) { return p.command_station->station_statuses(); },
                                      write_station_statuses));
    (void)dispatcher.add("get_track_powers",
                         station_read([](Project& p) { return p.command_station->track_powers(); },
                                      write_track_powers));
    (void)dispatcher.add("get_station_details",
                         station_read([](Project& p) { return p.command_station->interface_addresses(); },
                                      write_station_details));
    (void)dispatcher.add("get_missing_locomotives",
                         station_read([](Project& p) { return missing_locomotives(p); }, write_missing_locomotives));
    (void)dispatcher.add("set_track_power", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto on = ctx.arg<bool>("on");
        if (!on) return Err(on.error());
        (*shared)->with([&](Project& p) { p.command_station->set_power(*on ? PowerOrder::On : PowerOrder::Off); });
        // Says only that the order was handed over; what the tracks report is asked with
        // get_track_powers.
        return std::string("null");
    });
    (void)dispatcher.add("update_hardware_config", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto config = parse_hardware_config_arg(ctx.args());
        // A parse error is plain text and is quoted here, unlike a validation error, which
        // update_hardware_config returns as finished JSON.
        if (!config) return Err(json_string(config.error()));
        return update_hardware_config(ctx.services().neighbours(), **shared, std::move(config->command_stations));
    });
}

}  // namespace ferrovanta
