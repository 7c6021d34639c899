#include "command_line/operations.h"

#include <string>

#include "project/shared_project.h"

namespace ferrovanta {

namespace {

class ProjectOperations final : public ConsoleOperations {
public:
    Result<void> apply_locomotive_speed(SharedProject&, LocomotiveID, double) override {
        return Err(std::string("driving a locomotive from the console is not available yet"));
    }
    Result<void> submit_travel_request(SharedProject&, TravelRequestID) override {
        return Err(std::string("queueing a travel from the console is not available yet"));
    }
    Result<void, I18nMessage> place_train_at_position(SharedProject&, LocomotiveID, NetworkPosition, bool) override {
        return Err(I18nMessage("console.error.not_available"));
    }
};

}  // namespace

ConsoleOperations& project_operations() {
    static ProjectOperations operations;
    return operations;
}

}  // namespace ferrovanta
