/*
 * Bodies of two worker threads, both of which end up parked for good.
 */
#include "project/execution.h"

#include <condition_variable>
#include <mutex>

#include "project/shared_project.h"

namespace ferrovanta {

void park_thread() {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    // A condition variable may wake without being notified, so the wait is repeated forever.
    for (;;) cv.wait(lock);
}

void execution_tick_thread(std::shared_ptr<SharedProject> project) {
    (void)project;
    park_thread();
}

void sensor_event_loop(SensorEventReceiver events, std::shared_ptr<SharedProject> project) {
    (void)project;
    while (events.receive()) {
    }
    park_thread();
}

}  // namespace ferrovanta
