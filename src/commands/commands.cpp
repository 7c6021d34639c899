#include "commands/commands.h"

#include "commands/catalog.h"
#include "commands/dispatcher.h"
#include "commands/history.h"
#include "commands/interim_reads.h"
#include "commands/modes.h"
#include "commands/project.h"
#include "commands/queries.h"
#include "commands/recovery.h"
#include "commands/stations.h"
#include "commands/window.h"

namespace ferrovanta {

void register_page_commands(CommandDispatcher& dispatcher) {
    register_query_commands(dispatcher);
    register_catalog_commands(dispatcher);
    register_interim_reads(dispatcher);
    register_window_commands(dispatcher);
    register_history_commands(dispatcher);
    register_mode_commands(dispatcher);
    register_project_commands(dispatcher);
    register_recovery_commands(dispatcher);
    register_station_commands(dispatcher);
}

}  // namespace ferrovanta
