#include "supervisor/supervisor_tick.h"

namespace ferrovanta {

std::vector<ExecutionCommand> supervisor_tick(Supervisor& supervisor, Infrastructure&, EventListener&, Log&,
                                              const TrainManager&, bool auto_mode) {
    if (!auto_mode) supervisor.speed_limit_causes.clear();
    ++supervisor.tick_count;
    return {};
}

}  // namespace ferrovanta
