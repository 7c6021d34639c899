#pragma once
// Orders queued on the project for the next execution step: page commands,
// mode changes and the supervisor leave them; the step turns them into
// hardware actions (execution_orders.h).

#include <cstdint>
#include <string>
#include <variant>

#include "infra/ids.h"
#include "stations/command_station.h"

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
    std::uint8_t function = 0;  // decoder function number, 0 is F0
    FunctionValue value = FunctionValue::On;
    friend bool operator==(const SetLocomotiveFunction&, const SetLocomotiveFunction&) = default;
};

using ExecutionCommand = std::variant<SetTrainSpeed, SwitchActuator, SetLocomotiveFunction>;

}  // namespace ferrovanta
