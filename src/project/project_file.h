#pragma once
// Reading a project file (".fvx") into a ready-to-run Project, with the older
// layouts migrated, and loading it as the open project.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "infra/connectivity_issue.h"
#include "json/value.h"
#include "project/project.h"

namespace ferrovanta {

class Services;
class SharedProject;

// Rewrites a train-less document in place: each locomotive gets a train of
// its own under the same entity key, its running fields move over, and its
// length is set from its model and scale. Leaves any other document alone.
void migrate_trainless_project(JsonValue& project);

// Binds every track to the catalogue's definition of its (vendor, reference)
// and takes out the tracks the catalogue does not know, with their
// connections and actuators. Returns those tracks by ascending id; the
// network keeps a copy for the page.
std::vector<SkippedTrack> resolve_track_definitions(Infrastructure& infra);

// Read, parse, migrate, read the records, then complete the record: catalogue,
// definitions, file path, version, a baseboard derived from the terrain,
// stopped trains and sensors. The derived data and the station come with the
// install (project/install.h), so two station workers never run at once.
// Takes no lock. `path` is handed to the file system as it is.
Result<Project> read_project_file(const std::string& path);
// The same for a text already read (the path is only recorded).
Result<Project> read_project_text(std::string_view text, const std::string& path);

// Whether the project was opened from the user's own file (its path is then
// kept and remembered among the recent projects) or from an example or a
// recovery copy (saved under a new name).
enum class RememberPath : bool { No = false, Yes = true };

// Replaces the open project by the file's (install_project, kind Load), after
// the log and, when remembered, the recent list. Returns the connectivity
// issues of the new project, or the read's error text with nothing changed.
// The log names the project by its path, or by `known_as` when the file is
// only a copy of it (a recovery copy): the project's own file, or its name
// when `known_as` is empty (a copy of a project that has no file).
Result<std::vector<ConnectivityIssue>> load_project_file(const Services& services, SharedProject& shared,
                                                         std::string path, RememberPath remember,
                                                         std::optional<std::string> known_as = std::nullopt);

// Warns of each track the read left out ("log.project.unknown_track_ref").
void log_skipped_tracks(Log& log, const Project& project);

// The path as shown to the user: valid UTF-8 whatever the file system holds.
std::string display_path(std::string_view path);

}  // namespace ferrovanta
