#pragma once
// Putting a train on the track by one of its locomotives: where its head goes,
// the checks that keep it off other trains' blocks in Auto, and the placing
// itself with its block reservations. Also the two lookups the rolling-stock
// commands share: the head of a locomotive's train and its publication.

#include <cstdint>
#include <optional>

#include "common/result.h"
#include "i18n/i18n_message.h"
#include "infra/block.h"
#include "infra/network_position.h"
#include "rolling/locomotive.h"

namespace ferrovanta {

class SharedProject;
struct Project;

// Where a train would stand with one of its locomotives put somewhere.
struct TrainHead {
    NetworkPosition head;
    std::uint32_t train_id = 0;
    bool forward_direction = true;
};

// `train_head_for_locomotive`: the first train (ascending id) holding the
// locomotive, with its head ahead of the locomotive centred at `position`
// facing `forward`. None when no train holds it. Changes nothing.
std::optional<TrainHead> train_head_for_locomotive(const Project& project, LocomotiveID locomotive,
                                                   const NetworkPosition& position, bool forward);

// `emit_train_of_locomotive`: publishes the train holding the locomotive and
// each of its locomotives; nothing when no train holds it.
void emit_train_of_locomotive(const Project& project, LocomotiveID locomotive);

// `check_train_placement`: none when the train may stand with its head there.
// Outside Auto only the train's existence is checked. In Auto the train's
// whole length is laid behind the head: a block under it reserved by another
// train, occupied by something that is not this train, or another train's
// stretch touching it refuses the placement.
std::optional<I18nMessage> check_train_placement(const Project& project, std::uint32_t train_id,
                                                 const NetworkPosition& head, bool forward_direction, bool auto_mode);

// `place_train_at_position`, for a caller holding the project lock: the
// train holding the locomotive is put with it centred at `position`, Stopped,
// its old blocks given back and those under its new stretch reserved. The
// reply is the head's block, or none when the head's track is in no block.
Result<std::optional<Block>, I18nMessage> place_train_at_position_locked(Project& project, LocomotiveID locomotive,
                                                                          const NetworkPosition& position,
                                                                          bool forward);
// The same under the project lock, taken here (the console's entry point).
Result<std::optional<Block>, I18nMessage> place_train_at_position(SharedProject& shared, LocomotiveID locomotive,
                                                                   const NetworkPosition& position, bool forward);

}  // namespace ferrovanta
