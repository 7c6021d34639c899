#pragma once
// Orders queued on the project for the next execution step.

#include <cstdint>
#include <string>
#include <variant>

#include "infra/ids.h"

namespace ferrovanta {

struct SetTrainSpeed {
    std::uint32_t train_id = 0;
    double speed = 0.0;  // mm/s, the sign is the direction of travel
    friend bool operator==(const SetTrainSpeed&, const SetTrainSpeed&) = default;
};

struct SwitchActuator {
    ActuatorID actuator_id;
    std::string state;
    friend bool operator==(const SwitchActuator&, const SwitchActuator&) = default;
};

struct SetLocomotiveFunction {
    LocomotiveID locomotive_id;
    std::uint8_t index = 0;
    bool active = false;
    friend bool operator==(const SetLocomotiveFunction&, const SetLocomotiveFunction&) = default;
};

using ExecutionCommand = std::variant<SetTrainSpeed, SwitchActuator, SetLocomotiveFunction>;

}  // namespace ferrovanta
