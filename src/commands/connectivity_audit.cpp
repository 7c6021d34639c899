/*
 * Runs the connectivity check over a project's infrastructure and the repair that rewrites stale
 * ports, and offers both as commands. Each command does its work inside one SharedProject::with
 * call and turns the outcome into JSON after that call returns.
 */
#include "commands/connectivity_audit.h"

#include <string>

#include "logger/logger.h"
#include "network/connectivity_audit.h"
#include "project/project.h"
#include "project/shared_project.h"
#include "services/neighbours.h"
#include "services/services.h"

namespace ferrovanta {

std::vector<ConnectivityIssue> audit_infrastructure(Project& project) {
    std::vector<ConnectivityIssue> issues = check_connectivity(project.infra, *project.listener);
    for (const ConnectivityIssue& issue : issues)
        project.log->error("log.infrastructure.connectivity_issue", {{"message", issue.message}}, "Infrastructure");
    return issues;
}

Result<std::size_t> apply_infrastructure_fix(Project& project, ProjectNeighbours& neighbours) {
    // A failure leaves here before anything is recomputed, logged or marked dirty.
    auto count = rewrite_stale_ports(project.infra);
    if (!count) return count;
    if (*count == 0) {
        project.log->info("log.infrastructure.no_issues", {}, "Infrastructure");
        return count;
    }
    // The derived data still reflects the old ports, so it is rebuilt before the repair is logged
    // and the project marked.
    neighbours.recompute_infrastructure(project);
    project.log->info("log.infrastructure.repaired", {{"count", std::to_string(*count)}}, "Infrastructure");
    // Reached with a count above 0; a repair that changed nothing leaves the flag as it was.
    project.dirty = true;
    return count;
}

void register_audit_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("audit_infrastructure",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared) -> Result<std::string> {
                             auto issues = shared.with([](Project& p) { return audit_infrastructure(p); });
                             return to_json(issues);
                         }));
    (void)dispatcher.add("apply_infrastructure_fix",
                         with_managed<SharedProject>([](CommandContext& ctx, SharedProject& shared) -> Result<std::string> {
                             auto count = shared.with([&](Project& p) {
                                 return apply_infrastructure_fix(p, ctx.services().neighbours());
                             });
                             // The error is plain text and must be encoded, while the bare decimal
                             // count below is valid JSON already.
                             if (!count) return Err(json_string(count.error()));
                             return std::to_string(*count);
                         }));
}

}  // namespace ferrovanta
