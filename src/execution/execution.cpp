#include "execution/execution.h"

#include "common/worker.h"
#include "network/occupancy.h"
#include "project/shared_project.h"

namespace ferrovanta {

void execution_step_loop(std::shared_ptr<SharedProject> project, std::stop_token stop) {
    (void)project;
    wait_for_stop(stop);
}

void handle_sensor_event(Project& project, const SensorEvent& event) {
    if (project.mode == ExecutionMode::Simulation && event.source == SensorEventSource::Hardware) return;
    apply_sensor_event(project.infra, project.trains, *project.listener, *project.log, event);
}

void sensor_event_loop(SensorEventReceiver events, std::shared_ptr<SharedProject> project, std::stop_token stop) {
    while (auto event = events.receive(stop)) {
        auto locked = project->lock();
        handle_sensor_event(*locked, *event);
    }
    wait_for_stop(stop);
}

}  // namespace ferrovanta
