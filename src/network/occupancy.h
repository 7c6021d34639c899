#pragma once
// Sensor levels and block occupancy: a sensor's effective state, the occupancy
// its blocks get from it in zone or point mode, the blocks under train
// footprints, the hardware event that reaches a sensor by its address, and the
// reservation of a block by a train. Every change is logged from
// "Infrastructure" and reported to the listener; unknown sensors, blocks and
// addresses are ignored without a trace. The caller holds the project lock.

#include <cstdint>
#include <optional>
#include <set>

#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "logger/logger.h"
#include "rolling/train.h"
#include "stations/sensor_event.h"

namespace ferrovanta {

// `set_sensor_state`: stores raw XOR is_inverted, logs a change, always
// reports the sensor (with its spans), then decides each related block: the
// point-mode sides first, then the sensor's own block. `direction`, when
// known, is above 0 for a train running from the block's `from` limit
// towards its `to` limit.
void set_sensor_state(Infrastructure& infra, EventListener& listener, Log& log, SensorID sensor, bool raw,
                      bool direction_known, double direction);

// `set_block_occupied`: the only way a block's flag changes; logs and reports
// only a change.
void set_block_occupied(Infrastructure& infra, EventListener& listener, Log& log, BlockID block, bool occupied);

// `update_train_block_occupancy`: the blocks under train footprints now;
// those that left the set and then those that entered it are decided again,
// each group in ascending id.
void update_train_block_occupancy(Infrastructure& infra, EventListener& listener, Log& log, std::set<BlockID> blocks);

// `apply_sensor_event`: the sensor at the event's address gets bit 0 of its
// state, with the direction of the train that reserves the sensor's block
// (from the train's `speed`; unknown when it stands).
void apply_sensor_event(Infrastructure& infra, const TrainManager& trains, EventListener& listener, Log& log,
                        const SensorEvent& event);

// `set_block_reservation`: stores and reports a changed reservation only.
void set_block_reservation(Infrastructure& infra, EventListener& listener, Log& log, BlockID block,
                           std::optional<std::uint32_t> train);

// `release_block_occupancy`: after a block's reservation was given back, its
// flag follows what its own sensors last reported (free when they never
// did), so a train still standing on the sensors keeps the block occupied.
void release_block_occupancy(Infrastructure& infra, EventListener& listener, Log& log, BlockID block);

}  // namespace ferrovanta
