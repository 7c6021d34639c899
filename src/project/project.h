#pragma once
// The open layout: its saved part (metadata, track network, rolling stock,
// modes, camera, floating throttles, hardware, scenery, baseboard) and the
// run-time part that lives beside it while it is open. The process shares one
// Project behind one mutex (shared_project.h).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "baseboard/baseboard.h"
#include "common/result.h"
#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"
#include "logger/logger.h"
#include "execution/execution_command.h"
#include "project/hardware_config.h"
#include "project/history_entry.h"
#include "project/metadata.h"
#include "project/modes.h"
#include "project/view_state.h"
#include "rolling/locomotive.h"
#include "rolling/train.h"
#include "scenery/scenery.h"
#include "stations/command_station.h"
#include "supervisor/supervisor.h"

namespace ferrovanta {

// The saved part: what a project file and an undo snapshot hold, in file
// order. A saved field is a member here and a row of its description below;
// the undo restore replaces this part whole.
struct ProjectDocument {
    ProjectMetadata metadata;
    Infrastructure infra;
    LocomotiveManager locomotives;
    TrainManager trains;
    ExecutionMode mode = ExecutionMode::Simulation;
    InteractionMode interaction_mode = InteractionMode::Edit;
    std::optional<CameraState> camera_state;
    std::vector<FloatingLocomotiveState> floating_locomotives;
    HardwareConfig hardware = default_hardware_config();
    Scenery scenery;
    std::optional<Baseboard> baseboard;
};

// The file's members in this order. infra, locomotives and mode are required,
// the others default; "scenery" is written only when it holds something,
// "baseboard" only when there is one, and "camera_state" as null when unset.
// Read on either route into a fresh document, which replaces the target only
// when all of it was read.
//
//   json_field("timetable", &ProjectDocument::timetable, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty),
//
// is all a new saved member needs.
template <>
struct JsonDescription<ProjectDocument> {
    static constexpr auto record =
        json_record("struct Project",  //
                    json_field("metadata", &ProjectDocument::metadata, JsonFieldKind::Defaulted),
                    json_field("infra", &ProjectDocument::infra),
                    json_field("locomotives", &ProjectDocument::locomotives),
                    json_field("trains", &ProjectDocument::trains, JsonFieldKind::Defaulted),
                    json_field("mode", &ProjectDocument::mode),
                    json_field("interaction_mode", &ProjectDocument::interaction_mode, JsonFieldKind::Defaulted),
                    json_field("camera_state", &ProjectDocument::camera_state, JsonFieldKind::Defaulted),
                    json_field("floating_locomotives", &ProjectDocument::floating_locomotives,
                               JsonFieldKind::Defaulted),
                    json_field("hardware", &ProjectDocument::hardware, JsonFieldKind::Defaulted),
                    json_field("scenery", &ProjectDocument::scenery, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty),
                    json_field("baseboard", &ProjectDocument::baseboard, JsonFieldKind::Defaulted,
                               JsonOmit::WhenEmpty))
            .read_whole();
};
FV_JSON_RECORD(ProjectDocument);

// A number no project built or read before has had.
std::uint64_t next_project_generation();

// The run-time part: never saved, kept across an undo or redo.
struct ProjectRuntime {
    Supervisor supervisor = create_supervisor();
    std::vector<HistoryEntry> undo_stack;  // most recent last
    std::vector<HistoryEntry> redo_stack;
    std::vector<ExecutionCommand> pending_commands;
    // The file last loaded or saved, as the file system's bytes (not
    // necessarily UTF-8); none until a new or restored project is saved.
    std::optional<std::string> file_path;
    bool dirty = false;
    // Never null: the null station stands in whenever no driver runs.
    std::unique_ptr<CommandStation> command_station = std::make_unique<NullStation>();
    std::chrono::steady_clock::time_point last_step_time = std::chrono::steady_clock::now();
    // Which project this is: a new one for every project built or read, kept
    // across undo and redo. The execution step drops the orders of a
    // project that another one has replaced.
    std::uint64_t generation = next_project_generation();
    // Every change report of the project goes here: the page's listener once
    // the project is installed, the do-nothing one before.
    std::shared_ptr<EventListener> listener = null_event_listener();
    // Where the project's operations log: the program's log once the project is
    // installed, a log of its own before.
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

// The open project: both parts side by side, so `project.metadata` and
// `project.dirty` read as before while document() and runtime() name the
// parts where a whole part is meant.
struct Project : ProjectDocument, ProjectRuntime {
    ProjectDocument& document() { return *this; }
    const ProjectDocument& document() const { return *this; }
    ProjectRuntime& runtime() { return *this; }
    const ProjectRuntime& runtime() const { return *this; }
};

class ProjectNeighbours;

// Defaults: "default-id" / "New Project", HO, Mm, Percent, Simulation and Edit,
// one Z21 station, empty collections, an empty catalogue and a listener that
// ignores every report; the null station is running.
Project create_default_project();

// Replaces the project's station after its mode and hardware: the null station
// in Simulation, else a driver for the first configured station (the default
// Z21 when the list is empty; the null station when its kind has no driver),
// built by `neighbours`. The new station is built first with its worker held at its gate; then the
// old one is released, which stops it, and the new worker let go. When the
// worker's thread cannot be made, the Error is logged and the old station
// stays. Also when nothing changed: the connection starts afresh. The caller
// holds the project lock.
void restart_command_station(ProjectNeighbours& neighbours, Project& project);

// Fills the network's catalogue with the built-in pieces.
void reload_track_catalog(Project& project);

// ---------------------------------------------------------------- writing
// The document by its description (json_write). Cannot fail for a project in
// memory; the Result is kept for the callers' error paths.
void write_project_json(JsonWriter& w, const ProjectDocument& project);
// The project file's text (two-space indent).
Result<void> write_project_json_pretty(const ProjectDocument& project, std::string& out);
// The undo snapshot: the same text without layout whitespace.
Result<void> write_project_json_compact(const ProjectDocument& project, std::string& out);

// ---------------------------------------------------------------- reading
// The document is read with json_read (its description).
// A parsed file (no migration, no post-read step); fresh run-time fields.
Result<Project> project_from_value(const JsonValue& value);
// A snapshot text, read straight into the record; fresh run-time fields.
Result<Project> read_project_str(std::string_view text);
Result<LocomotiveManager> read_locomotive_manager_str(std::string_view text);
Result<TrainManager> read_train_manager_str(std::string_view text);

}  // namespace ferrovanta
