#pragma once
// The rolling-stock and travel operations the console calls. Each takes the
// project lock itself, so the console calls them without holding it. Tests
// put a recording set in the console's state.

#include <cstdint>

#include "common/result.h"
#include "i18n/i18n_message.h"
#include "infra/ids.h"
#include "infra/network_position.h"

namespace ferrovanta {

class SharedProject;

class ConsoleOperations {
public:
    virtual ~ConsoleOperations() = default;
    // `apply_locomotive_speed`: mm/s, negative for reverse.
    virtual Result<void> apply_locomotive_speed(SharedProject& shared, LocomotiveID locomotive, double speed_mms) = 0;
    // `submit_travel_request`: queues the registered request.
    virtual Result<void> submit_travel_request(SharedProject& shared, TravelRequestID request) = 0;
    // `place_train_at_position`: places the train that holds the locomotive.
    virtual Result<void, I18nMessage> place_train_at_position(SharedProject& shared, LocomotiveID locomotive,
                                                              NetworkPosition position, bool forward) = 0;
};

// The program's operations.
ConsoleOperations& project_operations();

}  // namespace ferrovanta
