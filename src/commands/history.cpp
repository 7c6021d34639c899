#include "commands/history.h"

#include <string>

#include "commands/dispatcher.h"
#include "common/allocator.h"
#include "project/history.h"
#include "project/shared_project.h"
#include "recent_projects/recent_projects.h"
#include "services/services.h"

namespace ferrovanta {

namespace {

// Replies whether the stack held a step; the page then reads its whole mirror
// again. No event of their own: the restore reports nothing either.
CommandBody history_step(bool (*step)(ProjectNeighbours&, SharedProject&)) {
    return [step](CommandContext& ctx) -> Result<std::string> {
        auto project = ctx.managed<SharedProject>();
        if (!project) return Err(project.error());
        // The menu refreshed after a step lists the recent projects.
        auto recents = ctx.managed<RecentProjects>();
        if (!recents) return Err(recents.error());
        const bool taken = step(ctx.services().neighbours(), **project);
        // The replaced project is freed by now; its memory goes back once the steps stop.
        if (taken) return_free_memory_when_quiet();
        return std::string(taken ? "true" : "false");
    };
}

}  // namespace

void register_history_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("undo", history_step(&undo));
    (void)dispatcher.add("redo", history_step(&redo));
}

}  // namespace ferrovanta
