/*
 * Combines two sources into each block's occupied flag: what sensors report and which blocks lie
 * under trains. A hardware event enters through apply_sensor_event, which adds the running
 * direction, and set_sensor_state then asks sensor_verdict about every related block. The sensor
 * side is kept in block_sensor_occupancy and the train side in train_occupied_blocks, so a change
 * on one side can be combined with the last known value of the other. Flags change through
 * set_block_occupied, which keeps repeated levels from being logged or reported.
 */
#include "network/occupancy.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "logger/logger.h"
#include "network/tracks.h"

namespace ferrovanta {

namespace {

// What the sensors of a block say about it, or none when this level leaves
// the block as it is (a point-mode block that the level neither enters nor
// leaves).
std::optional<bool> sensor_verdict(const Infrastructure& infra, BlockID block, std::optional<BlockSide> side,
                                   bool active, bool direction_known, double direction) {
    const auto& modes = infra.derived.block_point_modes;
    auto mode = modes.find(block);
    if (mode != modes.end() && mode->second.enabled) {
        // A sensor that joined the block after its point-mode build has no side.
        if (!side) return std::nullopt;
        // Without a direction an active level can only mark the block occupied; an inactive one
        // cannot tell entering from leaving, so it leaves the block as it is.
        if (!direction_known) return active ? std::optional<bool>(true) : std::nullopt;
        // With direction 1.0 the Start sensor is the entry and the End sensor the exit. Start
        // going active occupies the block and its release says nothing, since the train is now
        // inside; End going active says nothing and its release frees the block. With -1.0 the two
        // swap roles.
        const bool entering = (*side == BlockSide::Start && direction > 0.0) ||
                              (*side == BlockSide::End && direction < 0.0);
        if (active) return entering ? std::optional<bool>(true) : std::nullopt;
        return entering ? std::nullopt : std::optional<bool>(false);
    }
    // Zone mode looks at all sensors of the block, so one release does not free it while another
    // sensor is still active. This relies on set_sensor_state having stored the new state before
    // asking.
    return std::any_of(infra.sensors.begin(), infra.sensors.end(), [&](const auto& entry) {
        return entry.second.block_id == block && entry.second.state;
    });
}

}  // namespace

void set_sensor_state(Infrastructure& infra, EventListener& listener, Log& log, SensorID id, bool raw, bool direction_known,
                      double direction) {
    Sensor* sensor = infra.sensors.get(id);
    if (!sensor) return;
    // An inverted sensor turns the level round: raw true with is_inverted true gives inactive.
    const bool active = raw != sensor->is_inverted;
    const bool old = sensor->state;
    sensor->state = active;
    if (active != old) {
        log.info("log.infrastructure.sensor_state",
                 {{"id", std::to_string(id.value)},
                  {"address", sensor_address_text(sensor->address)},
                  {"state", active ? "sensor.state.active" : "sensor.state.inactive"}},
                 "Infrastructure");
    }
    auto spans = infra.derived.sensor_spans.find(id);
    listener.sensor_updated(*sensor, spans == infra.derived.sensor_spans.end()
                                         ? std::nullopt
                                         : std::optional<std::vector<PathSegment>>(spans->second));

    std::vector<std::pair<BlockID, std::optional<BlockSide>>> related;
    if (auto sides = infra.derived.sensor_block_sides.find(id); sides != infra.derived.sensor_block_sides.end()) {
        for (const auto& [block, side] : sides->second) related.emplace_back(block, side);
    }
    if (const std::optional<BlockID> own = sensor->block_id) {
        // A block that already came with a side is not added again; a second entry without a side
        // would decide it twice.
        const bool listed = std::any_of(related.begin(), related.end(), [&](const auto& r) { return r.first == *own; });
        if (!listed) related.emplace_back(*own, std::nullopt);
    }
    // `sensor` is not used past this point: set_block_occupied reports copies.
    for (const auto& [block, side] : related) {
        const std::optional<bool> verdict = sensor_verdict(infra, block, side, active, direction_known, direction);
        if (!verdict) continue;
        // Only the sensors' own verdict is stored, without the train part. With verdict false and
        // a train footprint on the block, false is stored while the flag stays occupied, and
        // update_train_block_occupancy can free the block once the footprint leaves.
        infra.derived.block_sensor_occupancy.insert_or_assign(block, *verdict);
        set_block_occupied(infra, listener, log, block, *verdict || infra.derived.train_occupied_blocks.count(block) != 0);
    }
}

void set_block_occupied(Infrastructure& infra, EventListener& listener, Log& log, BlockID id, bool occupied) {
    Block* block = infra.blocks.get(id);
    if (!block || block->occupied == occupied) return;
    block->occupied = occupied;
    log.info("log.infrastructure.block_occupancy",
             {{"id", std::to_string(id.value)},
              {"name", block->name},
              {"state", occupied ? "block.state.occupied" : "block.state.free"}},
             "Infrastructure");
    listener.block_updated(*block);
}

void update_train_block_occupancy(Infrastructure& infra, EventListener& listener, Log& log, std::set<BlockID> blocks) {
    std::vector<BlockID> changed;
    std::set<BlockID>& previous = infra.derived.train_occupied_blocks;
    // Both sets are ordered, as set_difference requires. From {1, 2, 3} to {2, 3, 4} the first
    // call yields 1 and the second 4; blocks 2 and 3 are not decided again.
    std::set_difference(previous.begin(), previous.end(), blocks.begin(), blocks.end(), std::back_inserter(changed));
    std::set_difference(blocks.begin(), blocks.end(), previous.begin(), previous.end(), std::back_inserter(changed));
    if (changed.empty()) return;
    // `previous` refers to the stored set, so this must come after both differences and before the
    // loop, whose count() has to see the new footprints.
    previous = std::move(blocks);
    for (BlockID block : changed) {
        auto sensors = infra.derived.block_sensor_occupancy.find(block);
        const bool by_sensors = sensors != infra.derived.block_sensor_occupancy.end() && sensors->second;
        set_block_occupied(infra, listener, log, block, by_sensors || previous.count(block) != 0);
    }
}

void apply_sensor_event(Infrastructure& infra, const TrainManager& trains, EventListener& listener, Log& log,
                        const SensorEvent& event) {
    auto found = infra.derived.sensor_address_index.find({event.bus, event.module, event.input});
    if (found == infra.derived.sensor_address_index.end()) return;
    const SensorID id = found->second;

    bool known = false;
    double direction = 0.0;
    const Sensor* sensor = infra.sensors.get(id);
    // The direction comes from the train that reserves the sensor's own block; without such a
    // block or reservation it stays unknown, and the level is still passed on.
    const Block* block = sensor && sensor->block_id ? infra.blocks.get(*sensor->block_id) : nullptr;
    const Train* train = block && block->reserved_by ? trains.get(*block->reserved_by) : nullptr;
    // `speed`, not the target: a train still braking after a stop order keeps
    // its direction, one that has not started yet has none.
    if (train && train->speed != 0.0) {
        if (auto o = block_direction_on_path(infra, block->id, train->position.track_id, train->position.path_id)) {
            const double s = train->speed > 0.0 ? 1.0 : -1.0;
            // Tells whether the train's forward running agrees with the block's from-to direction;
            // the sign of the speed then turns the result round. With *o = 1, forward_direction
            // true and speed -20, `along` is true and the direction is -1.0; with
            // forward_direction false it would be 1.0.
            const bool along = train->forward_direction ? *o > 0.0 : *o <= 0.0;
            known = true;
            direction = along ? s : -s;
        }
    }
    set_sensor_state(infra, listener, log, id, event.state, known, direction);
}

void set_block_reservation(Infrastructure& infra, EventListener& listener, Log&, BlockID id,
                           std::optional<std::uint32_t> train) {
    Block* block = infra.blocks.get(id);
    // Comparing the optionals also covers clearing a block that has no reservation. A different
    // train replaces the present holder without a check, so the caller decides who may take the
    // block.
    if (!block || block->reserved_by == train) return;
    block->reserved_by = train;
    listener.block_updated(*block);
}

void release_block_occupancy(Infrastructure& infra, EventListener& listener, Log& log, BlockID block) {
    // Reads the stored verdict rather than the live sensor states: in point mode a train standing
    // between the two sensors holds neither active, yet the verdict from its entry still stands.
    auto sensors = infra.derived.block_sensor_occupancy.find(block);
    set_block_occupied(infra, listener, log, block,
                       sensors != infra.derived.block_sensor_occupancy.end() && sensors->second);
}

}  // namespace ferrovanta
