#include "project/project.h"
#include "project/snapshot_text.h"

#include <atomic>
#include <utility>

#include "catalog/track_catalog.h"
#include "json/padded_text.h"
#include "json/record_json.h"
#include "logger/logger.h"
#include "services/neighbours.h"

namespace ferrovanta {

std::uint64_t next_project_generation() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

Project create_default_project() {
    Project p;
    p.metadata = default_project_metadata();
    p.supervisor = create_supervisor();
    p.hardware = default_hardware_config();
    p.mode = ExecutionMode::Simulation;
    p.interaction_mode = InteractionMode::Edit;
    p.dirty = false;
    p.last_step_time = std::chrono::steady_clock::now();
    // In Simulation the station is the null one, which the record starts with.
    return p;
}

void restart_command_station(ProjectNeighbours& neighbours, Project& project) {
    std::unique_ptr<DriverStation> driver;
    if (project.mode == ExecutionMode::Normal) {
        const auto& stations = project.hardware.command_stations;
        const CommandStationConfig config = stations.empty() ? default_command_stations().front() : stations.front();
        auto built = neighbours.station_kinds().build(config, project.log);
        if (!built) {
            // Ending the program here would lose the user's unsaved work; the
            // old station goes on as it was.
            project.log->message(Severity::Error, built.error(), "System");
            return;
        }
        driver = std::move(*built);
    }
    DriverStation* gate = driver.get();
    std::unique_ptr<CommandStation> next =
        driver ? std::unique_ptr<CommandStation>(std::move(driver)) : std::make_unique<NullStation>();
    // Both stations may drive one device (and a serial port opens for one
    // user only): the old station stops before the new worker may run.
    std::unique_ptr<CommandStation> old = std::exchange(project.command_station, std::move(next));
    old.reset();
    if (gate) gate->open_gate();
}

// ---------------------------------------------------------------- writing

FV_JSON_RECORD_CODEC(ProjectDocument)

void write_project_json(JsonWriter& w, const ProjectDocument& p) { json_write(w, p); }

Result<void> write_project_json_pretty(const ProjectDocument& project, std::string& out) {
    JsonWriter w(out, JsonStyle::Pretty);
    write_project_json(w, project);
    return {};
}

Result<void> write_project_json_compact(const ProjectDocument& project, std::string& out) {
    JsonWriter w(out, JsonStyle::Compact);
    write_project_json(w, project);
    return {};
}

// ---------------------------------------------------------------- reading

Result<Project> project_from_value(const JsonValue& value) {
    Project p;
    auto r = read_json_value(value, [&](JsonIn& in) { return json_read(in, p.document()); });
    if (!r) return Err(std::move(r).error());
    return p;
}

namespace {
Result<Project> read_project_text_route(std::string_view text, bool padded) {
    {
        Project p;
        auto fn = [&](JsonIn& in) { return json_read(in, p.document()); };
        if (padded ? read_json_text_fast_padded(text, fn) : read_json_text_fast(text, fn)) return p;
    }
    // Declined by the fast scanner: read again into a fresh project.
    Project p;
    auto r = read_json_text_strict(text, [&](JsonIn& in) { return json_read(in, p.document()); });
    if (!r) return Err(std::move(r).error());
    return p;
}
}  // namespace

Result<Project> read_project_str(std::string_view text) { return read_project_text_route(text, false); }

Result<Project> read_project_snapshot(const std::string& text) {
    return read_project_text_route(text, has_json_padding(text));
}

Result<LocomotiveManager> read_locomotive_manager_str(std::string_view text) {
    return from_json_text<LocomotiveManager>(text);
}

Result<TrainManager> read_train_manager_str(std::string_view text) { return from_json_text<TrainManager>(text); }

}  // namespace ferrovanta
