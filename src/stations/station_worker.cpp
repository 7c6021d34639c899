/*
 * Runs a driver's body on a thread that first waits at a gate. The launcher makes the thread,
 * which names itself and sleeps until open_gate releases it or a stop ends it; the handle's
 * destructor requests that stop and joins.
 */
#include "stations/station_worker.h"

#include <pthread.h>


namespace ferrovanta {

namespace {

class SystemThreadLauncher final : public ThreadLauncher {
public:
    Result<std::jthread> launch(std::function<void()> body) override {
        // Unnamed here: the worker names itself once it runs.
        return start_worker({}, [body = std::move(body)](std::stop_token) { body(); });
    }
};

}  // namespace

ThreadLauncher& system_thread_launcher() {
    static SystemThreadLauncher launcher;
    return launcher;
}

Result<StationWorker> StationWorker::start(std::string name, std::stop_source stop,
                                           std::function<void(std::stop_token)> body, ThreadLauncher& launcher) {
    // Shared with the thread, so the gate keeps its address when the handle is moved.
    auto gate = std::make_shared<Gate>();
    auto thread = launcher.launch([gate, stop, body = std::move(body), name = thread_name_for(name)] {
        pthread_setname_np(pthread_self(), name.c_str());
        std::stop_token token = stop.get_token();
        {
            std::unique_lock lock(gate->mutex);
            // Yields false only when a stop comes while the gate is still shut, so the body is
            // skipped.
            if (!gate->cv.wait(lock, token, [&] { return gate->open; })) return;
        }
        body(token);
    });
    if (!thread) return Err(std::move(thread).error());
    return StationWorker(std::move(gate), std::move(stop), std::move(*thread));
}

StationWorker::~StationWorker() {
    // A moved-from worker has no thread left to stop.
    if (!thread_.joinable()) return;
    stop_.request_stop();
    thread_.join();
}

void StationWorker::open_gate() {
    if (!gate_) return;
    std::lock_guard lock(gate_->mutex);
    gate_->open = true;
    gate_->cv.notify_all();
}

}  // namespace ferrovanta
