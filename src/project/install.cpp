#include "project/install.h"

#include <utility>

#include "common/background_release.h"
#include "logger/logger.h"
#include "network/connectivity_audit.h"
#include "services/neighbours.h"
#include "project/project_file.h"
#include "project/shared_project.h"
#include "services/services.h"

namespace ferrovanta {

void rebuild_derived_data(ProjectNeighbours& neighbours, Project& project) {
    if (!project.infra.catalog) reload_track_catalog(project);
    neighbours.recompute_infrastructure(project);
}

std::vector<ConnectivityIssue> install_project(const Services& services, SharedProject& shared, Project next,
                                               InstallKind kind, const std::optional<std::string>& remember) {
    ProjectNeighbours& neighbours = services.neighbours();
    HostPort& host = services.host();
    const bool audited = kind != InstallKind::New;

    // Everything from the rebuild on logs to the program's log.
    next.log = services.shared_log();
    rebuild_derived_data(neighbours, next);
    if (audited) neighbours.simulate_sensors_from_trains(next);
    next.listener = host.page_event_listener();
    std::vector<ConnectivityIssue> issues;
    if (audited) {
        issues = check_connectivity(next.infra, *next.listener);
        for (const ConnectivityIssue& issue : issues)
            services.log().error("log.infrastructure.connectivity_issue", {{"message", issue.message}}, "Infrastructure");
    }

    Project old;
    std::optional<ProjectMetadata> metadata;
    {
        auto project = shared.lock();
        std::swap(*project, next);
        old = std::move(next);
        // Both stations may talk to the same device: the old one stops first.
        old.command_station.reset();
        restart_command_station(neighbours, *project);
        if (kind != InstallKind::Reopen) {
            host.remove_current_autosave();
            EventListener& listener = *project->listener;
            listener.travel_queue_updated(collect_queued_requests(project->supervisor));
            listener.finished_travels_updated(clone_travel_history(project->supervisor));
            listener.active_travels_updated(clone_active_travels(project->supervisor));
            metadata = project->metadata;
        }
        if (kind == InstallKind::New) project->log->info("log.project.created", {}, "Project");
        if (kind == InstallKind::Reopen)
            project->log->info("log.project.auto_reopened", {{"path", display_path(project->file_path.value_or(""))}}, "System");
    }
    // Freeing a large layout's records takes a good part of a load: the old
    // project goes to a thread of its own, which the process keeps until it ends.
    static BackgroundRelease release;
    release.release(std::move(old));
    if (remember) host.remember_recent(*remember);
    refresh_host(services, shared, MenuRefresh::Whole);
    host.emit("project-loaded", std::nullopt);
    if (metadata) host.emit("project-metadata-updated", project_metadata_payload(*metadata));
    return issues;
}

}  // namespace ferrovanta
