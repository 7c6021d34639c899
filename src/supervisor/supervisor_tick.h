#pragma once
// The supervisor's one step per execution step: it follows the trains from
// block to block and, in Auto mode, drives their travels. Called by the
// execution step under the project lock; it cannot fail.

#include <vector>

#include "execution/execution_command.h"
#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "logger/logger.h"
#include "rolling/train.h"
#include "supervisor/supervisor.h"

namespace ferrovanta {

// `supervisor_tick`: the orders for the trains and turnouts, to be applied
// after those the page left. Travels are not driven yet: the tick only
// counts itself and, outside Auto, forgets the limits that held trains back.
std::vector<ExecutionCommand> supervisor_tick(Supervisor& supervisor, Infrastructure& infra, EventListener& listener,
                                              Log& log, const TrainManager& trains, bool auto_mode);

}  // namespace ferrovanta
