#pragma once
// The locomotive as the page sees it: the stored record extended with the
// motion state of the train that holds it and its own place in that train.
// Views are built on demand under the project lock and never stored.

#include <cstdint>
#include <optional>

#include "infra/network_position.h"
#include "json/writer.h"
#include "rolling/locomotive.h"
#include "rolling/train.h"

namespace ferrovanta {

struct Infrastructure;

struct LocomotiveView {
    Locomotive locomotive;
    double speed = 0.0;
    double target_speed = 0.0;
    double acceleration = 0.0;
    NetworkPosition position;
    bool forward_direction = true;
    TrainStatus status;
    bool reversed_in_train = false;
    bool position_lost = false;
    double grade_factor = 1.0;
};

// None when the id is unknown or no train's composition holds the locomotive.
// Placing a locomotive inside its train needs the vehicle placement on the
// train's footprint, which the train runtime does not provide yet; until it
// does, every locomotive is without a view.
std::optional<LocomotiveView> locomotive_view_by_id(const LocomotiveManager& locomotives, const TrainManager& trains,
                                                    const Infrastructure& infra, std::uint32_t id);

// The locomotive's thirteen keys, then the train-derived ones.
void write_locomotive_view_json(JsonWriter& w, const LocomotiveView& view);

}  // namespace ferrovanta
