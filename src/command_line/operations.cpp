/*
 * Connects the console's operations interface to the program's own free functions, forwarding the
 * arguments unchanged. It takes no lock and keeps no state.
 */
#include "command_line/operations.h"

#include <string>

#include "commands/rolling.h"
#include "commands/travels.h"
#include "project/shared_project.h"
#include "rolling/rolling.h"

namespace ferrovanta {

namespace {

class ProjectOperations final : public ConsoleOperations {
public:
    Result<void> apply_locomotive_speed(SharedProject& shared, LocomotiveID locomotive, double speed_mms) override {
        // The `ferrovanta::` is needed: the bare name would find this member first and call itself
        // without end. The two methods below qualify theirs for the same reason.
        return ferrovanta::apply_locomotive_speed(shared, locomotive, speed_mms);
    }
    Result<void> submit_travel_request(SharedProject& shared, TravelRequestID request) override {
        return ferrovanta::submit_travel_request(shared, request);
    }
    Result<void, I18nMessage> place_train_at_position(SharedProject& shared, LocomotiveID locomotive,
                                                      NetworkPosition position, bool forward) override {
        auto placed = ferrovanta::place_train_at_position(shared, locomotive, position, forward);
        // Whatever the function returns on success is dropped, as the interface reports only
        // success or the message.
        if (!placed) return Err(std::move(placed).error());
        return {};
    }
};

}  // namespace

ConsoleOperations& project_operations() {
    // Built on the first call and kept until the program ends, so the reference can be stored.
    static ProjectOperations operations;
    return operations;
}

}  // namespace ferrovanta
