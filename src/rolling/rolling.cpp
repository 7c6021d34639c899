/*
 * Puts a train on the track, given where one of its locomotives stands. place_train_at_position
 * takes the project lock and hands over to the locked form, which turns the locomotive's position
 * into one for the train's head and asks check_train_placement whether the train may stand there.
 * A refusal returns before the train is moved. Otherwise the train is stopped at its new place,
 * its footprint is laid, its block reservations are moved, and the result is published before the
 * simulated sensors are run.
 */
#include "rolling/rolling.h"

#include <algorithm>
#include <string>
#include <vector>

#include "network/occupancy.h"
#include "network/simulated_sensors.h"
#include "network/tracks.h"
#include "project/shared_project.h"
#include "rolling/detection.h"
#include "rolling/footprint.h"
#include "rolling/locomotive_view.h"
#include "rolling/trajectory.h"

namespace ferrovanta {

namespace {

I18nMessage loco_not_found() { return I18nMessage("locomotive.error.loco_not_found"); }

// The blocks of the spans' tracks, each once, in span order.
std::vector<BlockID> blocks_under(const Infrastructure& infra, const std::vector<TrackSpan>& spans) {
    std::vector<BlockID> out;
    for (const TrackSpan& s : spans) {
        const auto block = block_of_track(infra, s.track_id);
        // A track in no block adds nothing, so the result can be empty even when there are spans.
        if (block && std::find(out.begin(), out.end(), *block) == out.end()) out.push_back(*block);
    }
    return out;
}

// What a train stands on: its footprint, or the point at its head when it
// has none yet.
std::vector<TrackSpan> stretch_of(const Train& train) {
    if (!train.footprint.empty()) return train.footprint;
    const NetworkPosition& p = train.position;
    // From and to are both the head's abscissa: the span has no length, but it still names a
    // track, which is enough to find the block.
    return {TrackSpan{p.path_id, p.abscissa, p.abscissa, 1.0, p.track_id}};
}

// The blocks under a train as the occupancy check sees them; none off the
// network.
std::vector<BlockID> blocks_of_train(const Infrastructure& infra, const Train& train) {
    if (train.status.kind == TrainStatus::Kind::OffNetwork) return {};
    return blocks_under(infra, stretch_of(train));
}

// A train named in a refusal: its name, or its id when it has none (or is gone).
std::string train_name_param(const Project& project, std::uint32_t id) {
    const Train* train = project.trains.get(id);
    if (!train || train->name.empty()) return std::to_string(id);
    return train->name;
}

std::string block_name_param(const Block& block) {
    return block.name.empty() ? std::to_string(block.id.value) : block.name;
}

I18nMessage block_refusal(const char* key, const Block& block) {
    return I18nMessage(key).with("block_id", std::to_string(block.id.value)).with("block_name", block_name_param(block));
}

// The parameters are named after a locomotive, but they carry the id and the name of the train.
I18nMessage with_train(I18nMessage message, const Project& project, std::uint32_t train) {
    return message.with("locomotive_id", std::to_string(train)).with("locomotive_name", train_name_param(project, train));
}

}  // namespace

std::optional<TrainHead> train_head_for_locomotive(const Project& project, LocomotiveID locomotive,
                                                   const NetworkPosition& position, bool forward) {
    const Train* train = train_of_locomotive(project.trains, locomotive);
    if (!train) return std::nullopt;
    // The position given is that of the locomotive, which may stand anywhere in the train, so the
    // head and its direction are worked out from the composition. The direction returned is the
    // train's and need not equal the one passed in.
    const auto [head, head_forward] = train_head_from_vehicle_position(train->composition, project.infra,
                                                                       project.locomotives, locomotive.value,
                                                                       position, forward);
    return TrainHead{head, train->id, head_forward};
}

void emit_train_of_locomotive(const Project& project, LocomotiveID locomotive) {
    const Train* train = train_of_locomotive(project.trains, locomotive);
    if (train) publish_train_update(*train, project.locomotives, project.infra, *project.listener);
}

std::optional<I18nMessage> check_train_placement(const Project& project, std::uint32_t train_id,
                                                 const NetworkPosition& head, bool forward_direction, bool auto_mode) {
    const Train* train = project.trains.get(train_id);
    if (!train) return loco_not_found();
    // Outside auto mode only the train's existence is checked; reservations, occupancy and
    // overlaps do not stop the placement.
    if (!auto_mode) return std::nullopt;
    const Infrastructure& infra = project.infra;
    // The whole length, also for a train coming onto the network: checked over
    // its head alone, it would grow over whatever stands behind at the next
    // refresh.
    const std::vector<TrackSpan> stretch =
        compute_train_footprint(infra, head, forward_direction, train_length(train->composition, project.locomotives));

    // Taken from where the train stands now, before the move, so that its own occupancy does not
    // block it.
    const std::vector<BlockID> own = blocks_of_train(infra, *train);
    for (BlockID id : blocks_under(infra, stretch)) {
        const Block* block = infra.blocks.get(id);
        if (!block) continue;
        if (block->reserved_by && *block->reserved_by != train_id) {
            return with_train(block_refusal("locomotive.error.block_already_reserved", *block), project,
                              *block->reserved_by);
        }
        // Moving from block 5 to blocks 5 and 6, the train passes 5 although it is occupied, but
        // is refused if 6 is. Another train standing in 5 is left to the overlap test below.
        if (!block->occupied || std::find(own.begin(), own.end(), id) != own.end()) continue;
        // Looks for a train to name in the refusal; the first one found on the block is taken. If
        // none is known to stand there, the block is refused without a name.
        for (const auto& [other_id, other] : project.trains.sorted()) {
            if (other_id == train_id) continue;
            const std::vector<BlockID> theirs = blocks_of_train(infra, *other);
            if (std::find(theirs.begin(), theirs.end(), id) != theirs.end()) {
                return with_train(block_refusal("locomotive.error.block_already_occupied_by", *block), project,
                                  other_id);
            }
        }
        return block_refusal("locomotive.error.block_already_occupied", *block);
    }

    // Compares the stretches themselves, which also covers what the block test lets through:
    // trains sharing the train's present block and trains on tracks without a block.
    for (const auto& [other_id, other] : project.trains.sorted()) {
        if (other_id == train_id || other->status.kind == TrainStatus::Kind::OffNetwork) continue;
        const std::vector<TrackSpan> theirs = stretch_of(*other);
        for (const TrackSpan& mine : stretch) {
            const bool touch =
                std::any_of(theirs.begin(), theirs.end(), [&](const TrackSpan& s) { return spans_touch(mine, s); });
            if (touch) return with_train(I18nMessage("locomotive.error.overlaps_train"), project, other_id);
        }
    }
    return std::nullopt;
}

// The caller must hold the project lock. The reply is the block under the head, empty when the
// head's track has none, or the message of a refusal.
Result<std::optional<Block>, I18nMessage> place_train_at_position_locked(Project& project, LocomotiveID locomotive,
                                                                          const NetworkPosition& position,
                                                                          bool forward) {
    Infrastructure& infra = project.infra;
    // All trains are refreshed, not just this one, because the check reads the others' stored
    // footprints. These stay refreshed even if the placement is then refused.
    for (auto& [id, train] : project.trains) refresh_train_footprint(train, infra, project.locomotives);
    const auto head = train_head_for_locomotive(project, locomotive, position, forward);
    if (!head) return Err(loco_not_found());
    if (auto refused = check_train_placement(project, head->train_id, head->head, head->forward_direction,
                                             project.interaction_mode == InteractionMode::Auto)) {
        return Err(std::move(*refused));
    }
    Train* train = project.trains.get(head->train_id);
    if (!train) return Err(loco_not_found());

    train->position = head->head;
    train->forward_direction = head->forward_direction;
    train->sensor_passages.clear();
    train->position_lost = false;
    set_train_status(*train, TrainStatus::stopped(), infra);
    // Laid after the status: re-railing may have pulled the head inside its path.
    const double length = train_length(train->composition, project.locomotives);
    // Kept together with the footprint laid from it, so that the two agree.
    train->cached_length = length;
    train->footprint = compute_train_footprint(infra, train->position, train->forward_direction, length);

    EventListener& listener = *project.listener;
    Log& log = *project.log;
    const std::uint32_t train_id = train->id;
    // The old reservations go before the new ones are made. Both carry the same train id, so in
    // the other order this loop would drop the new ones too. Going from blocks 2 and 3 to 3 and 4,
    // it frees 2 and 3, then 3 and 4 are reserved.
    for (BlockID id : infra.blocks.sorted_ids()) {
        if (infra.blocks.get(id)->reserved_by != train_id) continue;
        set_block_reservation(infra, listener, log, id, std::nullopt);
        // The block shows what its own sensors say: another train may still stand on them.
        release_block_occupancy(infra, listener, log, id);
    }
    for (BlockID id : blocks_under(infra, train->footprint)) set_block_reservation(infra, listener, log, id, train_id);

    Result<std::optional<Block>, I18nMessage> reply = std::optional<Block>{};
    if (const auto head_block = block_of_track(infra, train->position.track_id)) {
        // Only the block under the head is marked here; the others under the train get just the
        // reservation.
        set_block_occupied(infra, listener, log, *head_block, true);
        project.supervisor.train_blocks[train_id] = *head_block;
        // Read after the reservation and the occupancy are set, so the copy in the reply shows
        // both.
        const Block* block = infra.blocks.get(*head_block);
        if (block) reply = std::optional<Block>(*block);
        else reply = Err(I18nMessage("locomotive.error.block_not_found"));
    } else {
        // The entry is kept and emptied, so the block of the old place does not linger.
        project.supervisor.train_blocks[train_id] = std::nullopt;
    }
    emit_train_of_locomotive(project, locomotive);
    // Runs after the reply was copied, so whatever it changes on the block does not show there.
    simulate_sensors_from_trains(project);
    return reply;
}

Result<std::optional<Block>, I18nMessage> place_train_at_position(SharedProject& shared, LocomotiveID locomotive,
                                                                   const NetworkPosition& position, bool forward) {
    // The named guard holds the lock until the return; the reply carries its own copy of the block
    // and can be used after that.
    auto project = shared.lock();
    return place_train_at_position_locked(*project, locomotive, position, forward);
}

}  // namespace ferrovanta
