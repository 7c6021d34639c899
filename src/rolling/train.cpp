/*
 * Spells a train status as the word its JSON form uses, and picks the locomotives out of a
 * composition, keeping their order.
 */
#include "rolling/train.h"

namespace ferrovanta {

std::string_view train_status_name(TrainStatus::Kind kind) {
    switch (kind) {
        case TrainStatus::Kind::Running: return "Running";
        case TrainStatus::Kind::Stopped: return "Stopped";
        case TrainStatus::Kind::Derailed: return "Derailed";
        case TrainStatus::Kind::OffNetwork: return "OffNetwork";
    }
    // Reached only by a kind outside the four enumerators, such as one cast from a stray number.
    return "Stopped";
}

std::vector<std::pair<std::uint32_t, bool>> composition_locomotives(const std::vector<Vehicle>& composition) {
    std::vector<std::pair<std::uint32_t, bool>> out;
    for (const Vehicle& v : composition) {
        if (const auto* loco = std::get_if<LocomotiveVehicle>(&v)) out.emplace_back(loco->id.value, loco->reversed);
    }
    return out;
}

}  // namespace ferrovanta
