#include "execution/execution.h"

#include "common/worker.h"
#include "project/shared_project.h"

namespace ferrovanta {

void execution_step_loop(std::shared_ptr<SharedProject> project, std::stop_token stop) {
    (void)project;
    wait_for_stop(stop);
}

void sensor_event_loop(SensorEventReceiver events, std::shared_ptr<SharedProject> project, std::stop_token stop) {
    (void)project;
    while (events.receive(stop)) {
    }
    wait_for_stop(stop);
}

}  // namespace ferrovanta
