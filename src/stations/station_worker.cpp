#include "stations/station_worker.h"

#include <pthread.h>

#include <system_error>

namespace ferrovanta {

namespace {

class SystemThreadLauncher final : public ThreadLauncher {
public:
    Result<std::jthread> launch(std::function<void()> body) override {
        try {
            return std::jthread(std::move(body));
        } catch (const std::system_error& e) {
            return Err(std::string(e.what()));
        }
    }
};

constexpr std::size_t kThreadNameBytes = 15;

}  // namespace

ThreadLauncher& system_thread_launcher() {
    static SystemThreadLauncher launcher;
    return launcher;
}

std::string thread_name_for(std::string_view name) {
    if (name.size() <= kThreadNameBytes) return std::string(name);
    std::size_t cut = kThreadNameBytes;
    // Back off continuation bytes (10xxxxxx) so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

Result<StationWorker> StationWorker::start(std::string name, std::stop_source stop,
                                           std::function<void(std::stop_token)> body, ThreadLauncher& launcher) {
    auto gate = std::make_shared<Gate>();
    auto thread = launcher.launch([gate, stop, body = std::move(body), name = thread_name_for(name)] {
        pthread_setname_np(pthread_self(), name.c_str());
        std::stop_token token = stop.get_token();
        {
            std::unique_lock lock(gate->mutex);
            if (!gate->cv.wait(lock, token, [&] { return gate->open; })) return;
        }
        body(token);
    });
    if (!thread) return Err(std::move(thread).error());
    return StationWorker(std::move(gate), std::move(stop), std::move(*thread));
}

StationWorker::~StationWorker() {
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
