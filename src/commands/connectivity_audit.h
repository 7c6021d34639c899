#pragma once
// The page's audit and repair of stale ports: the audit lists and logs the
// joints and block limits that name ports their pieces no longer have; the
// repair rewrites them in place (no undo step of its own) and rebuilds the
// derived data when it changed anything.

#include <cstddef>
#include <vector>

#include "commands/dispatcher.h"
#include "common/result.h"
#include "infra/connectivity_issue.h"

namespace ferrovanta {

class ProjectNeighbours;
struct Project;

// `audit_infrastructure`: `check_connectivity`, each issue logged as an Error.
std::vector<ConnectivityIssue> audit_infrastructure(Project& project);

// `apply_infrastructure_fix`: the count of rewritten ends and limits. Above 0
// the derived data are rebuilt, "log.infrastructure.repaired" logged and the
// project marked dirty; at 0 only "log.infrastructure.no_issues" is logged.
// The kept issue list stays until the next audit.
Result<std::size_t> apply_infrastructure_fix(Project& project, ProjectNeighbours& neighbours);

void register_audit_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
