#pragma once
// The one way a project becomes the open one (a load, the start-up reopen, a
// new project, a restored copy) and the rebuild an undo or redo shares with
// it. In order: the derived data of the network, the page's listener, the
// audit, the swap under the project lock with the old station stopped before
// the new one starts, the autosave copy and the travel reports, then the log
// and the page's events, and last the host's title and menu.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/connectivity_issue.h"
#include "project/project.h"

namespace ferrovanta {

class Services;
class SharedProject;

enum class InstallKind : std::uint8_t {
    // A file, an example or a recovery copy: audited; the autosave copy goes,
    // the page hears the travels, "project-loaded" and the metadata.
    Load,
    // The start-up reopen of the last project: audited; logged, and the page
    // hears only "project-loaded".
    Reopen,
    // A new project: not audited; the autosave copy goes, logged, the page
    // hears the travels, "project-loaded" and the metadata.
    New,
};

// Makes `next` (read and completed, or fresh from create_default_project) the
// open project; the old one is released after the lock. `remember` goes first
// in the recent list before the host's refresh. Returns the connectivity
// issues of the audited kinds, each also logged.
std::vector<ConnectivityIssue> install_project(const Services& services, SharedProject& shared, Project next,
                                               InstallKind kind,
                                               const std::optional<std::string>& remember = std::nullopt);

// The derived data of the network from its saved records: the catalogue when
// it has none, then the neighbours' recompute. Shared by every install and the
// undo/redo restore; the caller holds the project lock or owns the project.
void rebuild_derived_data(ProjectNeighbours& neighbours, Project& project);

}  // namespace ferrovanta
