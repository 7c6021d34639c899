#pragma once
// The supervisor's one step per execution step: it follows the trains from
// block to block and, in Auto mode, drives their travels: speeds under the
// limits ahead, arrival, turning back and completion, resumed travels, and on
// every tenth tick the request queue. Called by the execution step under the
// project lock; it cannot fail.

#include <cstdint>
#include <vector>

#include "common/clock.h"
#include "execution/execution_command.h"
#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "logger/logger.h"
#include "rolling/train.h"
#include "supervisor/supervisor.h"

namespace ferrovanta {

// `supervisor_tick`: the orders for the trains and turnouts, to be applied
// after those the page left, in the order made. Outside Auto it only follows
// the trains and gives back the reservations they no longer stand in.
// Travel times are read from `clock`.
std::vector<ExecutionCommand> supervisor_tick(Supervisor& supervisor, Infrastructure& infra, EventListener& listener,
                                              Log& log, const TrainManager& trains, bool auto_mode, Clock& clock);

// The block step of one train: finds the block the train is in now and,
// when it entered one, advances its travel (in Auto) and records it; outside
// Auto every block the train reserves and that is neither occupied nor its
// current block is given back.
std::vector<ExecutionCommand> track_train_block(Supervisor& s, Infrastructure& infra, EventListener& listener,
                                                Log& log, const Train& train, bool auto_mode);

// The speed pass: every running travel whose train is moving gets the
// look-ahead speed in its direction when it differs by 0.01 mm/s or more;
// the limits that hold trains back replace `speed_limit_causes`.
std::vector<ExecutionCommand> travel_speed_pass(Supervisor& s, const Infrastructure& infra,
                                                const TrainManager& trains);

// The resume pass: every travel resumed since the last tick sets off again in
// the direction it had when paused, at its look-ahead speed.
std::vector<ExecutionCommand> resume_pass(Supervisor& s, const Infrastructure& infra, const TrainManager& trains);

}  // namespace ferrovanta
