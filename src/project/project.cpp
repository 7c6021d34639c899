#include "project/project.h"

#include <utility>

#include "baseboard/baseboard_json.h"
#include "catalog/track_catalog.h"
#include "logger/logger.h"
#include "services/neighbours.h"
#include "scenery/scenery_json.h"

namespace ferrovanta {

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
        auto built = neighbours.station_kinds().build(config);
        if (!built) {
            // Ending the program here would lose the user's unsaved work; the
            // old station goes on as it was.
            log_message(Severity::Error, built.error(), "System");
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

void write_project_json(JsonWriter& w, const ProjectDocument& p) {
    w.begin_object();
    w.key("metadata");
    json_write(w, p.metadata);
    w.key("infra");
    json_write(w, p.infra);
    w.key("locomotives");
    json_write(w, p.locomotives);
    w.key("trains");
    json_write(w, p.trains);
    w.key("mode");
    json_write(w, p.mode);
    w.key("interaction_mode");
    json_write(w, p.interaction_mode);
    w.key("camera_state");
    write_camera_state_json(w, p.camera_state);
    w.key("floating_locomotives");
    write_floating_locomotives_json(w, p.floating_locomotives);
    w.key("hardware");
    json_write(w, p.hardware);
    if (!p.scenery.empty()) {
        w.key("scenery");
        write_scenery_json(p.scenery, w);
    }
    if (p.baseboard) {
        w.key("baseboard");
        write_baseboard_json(p.baseboard, w);
    }
    w.end_object();
}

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

JsonResult<void> json_read(JsonIn& in, ProjectDocument& out) {
    static constexpr JsonField kFields[] = {
        {"metadata", JsonFieldKind::Defaulted},
        {"infra"},
        {"locomotives"},
        {"trains", JsonFieldKind::Defaulted},
        {"mode"},
        {"interaction_mode", JsonFieldKind::Defaulted},
        {"camera_state", JsonFieldKind::Defaulted},
        {"floating_locomotives", JsonFieldKind::Defaulted},
        {"hardware", JsonFieldKind::Defaulted},
        {"scenery", JsonFieldKind::Defaulted},
        {"baseboard", JsonFieldKind::Defaulted},
    };
    static constexpr JsonRecordSpec kSpec{"struct Project", kFields};

    // Read into fresh records so that a failure leaves `out` untouched.
    ProjectMetadata metadata;
    Infrastructure infra;
    LocomotiveManager locomotives;
    TrainManager trains;
    ExecutionMode mode = ExecutionMode::Simulation;
    InteractionMode interaction_mode = InteractionMode::Edit;
    std::optional<CameraState> camera_state;
    std::vector<FloatingLocomotiveState> floating;
    HardwareConfig hardware = default_hardware_config();
    Scenery scenery;
    std::optional<Baseboard> baseboard;

    auto r = in.read_record(kSpec, [&](JsonIn& f, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return f.read(metadata);
            case 1: return f.read(infra);
            case 2: return f.read(locomotives);
            case 3: return f.read(trains);
            case 4: return f.read(mode);
            case 5: return f.read(interaction_mode);
            case 6: return f.read(camera_state);
            case 7: return f.read(floating);
            case 8: return f.read(hardware);
            case 9: return f.read(scenery);
            default: return f.read(baseboard);
        }
    });
    if (!r) return r;

    out.metadata = std::move(metadata);
    // The catalogue and derived data of `out` stay; only the saved
    // collections are taken over.
    out.infra.tracks = std::move(infra.tracks);
    out.infra.connectivities = std::move(infra.connectivities);
    out.infra.blocks = std::move(infra.blocks);
    out.infra.sensors = std::move(infra.sensors);
    out.infra.actuators = std::move(infra.actuators);
    out.infra.speed_limits = std::move(infra.speed_limits);
    out.infra.levels = std::move(infra.levels);
    out.locomotives = std::move(locomotives);
    out.trains = std::move(trains);
    out.mode = mode;
    out.interaction_mode = interaction_mode;
    out.camera_state = camera_state;
    out.floating_locomotives = std::move(floating);
    out.hardware = std::move(hardware);
    out.scenery = std::move(scenery);
    out.baseboard = std::move(baseboard);
    return {};
}

Result<Project> project_from_value(const JsonValue& value) {
    Project p;
    auto r = read_json_value(value, [&](JsonIn& in) { return json_read(in, p.document()); });
    if (!r) return Err(std::move(r).error());
    return p;
}

Result<Project> read_project_str(std::string_view text) {
    {
        Project p;
        if (read_json_text_fast(text, [&](JsonIn& in) { return json_read(in, p.document()); })) return p;
    }
    // Declined by the fast scanner: read again into a fresh project.
    Project p;
    auto r = read_json_text_strict(text, [&](JsonIn& in) { return json_read(in, p.document()); });
    if (!r) return Err(std::move(r).error());
    return p;
}

Result<LocomotiveManager> read_locomotive_manager_str(std::string_view text) {
    return from_json_text<LocomotiveManager>(text);
}

Result<TrainManager> read_train_manager_str(std::string_view text) { return from_json_text<TrainManager>(text); }

}  // namespace ferrovanta
