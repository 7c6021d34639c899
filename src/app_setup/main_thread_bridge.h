#pragma once
// How the console thread runs a command body on the main thread and waits for
// its outcome, so that the menu, the title and the page see the change as if
// the page had asked for it. Nothing may call this while holding the project
// lock or any lock the body takes.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/result.h"
#include "shell/shell.h"

namespace ferrovanta {

class Services;

inline constexpr const char* kMainThreadUnreachable = "cannot reach the app's main thread: {}";
inline constexpr const char* kMainThreadActionStopped = "the action stopped on the app's main thread";
// The console cannot ask the page's unsaved-changes question, and loading
// over a changed project would drop its changes and its autosave copy.
inline constexpr const char* kOpenRefusedUnsaved = "the open project has unsaved changes; save it first";

// Runs `body` on the main thread and returns its outcome; on the main thread
// itself it runs inline. Fails with the two texts above when the shell refuses
// the task, or drops it unrun (the loop ended while it was queued).
Result<void> call_on_main_thread(Shell& shell, std::function<Result<void>()> body);

// The console's five actions that run the page's command bodies on the main
// thread. Each call blocks until its body has run; none may be made while
// holding the project lock.
class MainThreadBridge {
public:
    virtual ~MainThreadBridge() = default;
    // `load_project_file` with the path remembered among the recent projects;
    // refused (kOpenRefusedUnsaved) while the open project has unsaved changes.
    virtual Result<void> request_open_project(std::string path) = 0;
    // 0 Normal, 1 Simulation.
    virtual Result<void> request_execution_mode(std::uint8_t mode) = 0;
    // 0 Edit, 1 Manual, 2 Auto. A failure of the bridge itself is logged
    // (Error, source "Command line"), not returned.
    virtual void request_interaction_mode(std::uint8_t mode) = 0;
    virtual Result<void> request_switch_actuator(std::uint32_t actuator_id, std::string state) = 0;
    virtual Result<void> request_locomotive_function(std::uint32_t locomotive_id, std::uint8_t function, bool on) = 0;
};

// Where the set-up hook leaves the bridge once the project, the listener and
// the managed states are in place; the console asks here before each command
// that needs the main thread, and has none before that.
class PublishedBridge {
public:
    void publish(std::shared_ptr<MainThreadBridge> bridge) {
        std::lock_guard lock(mutex_);
        bridge_ = std::move(bridge);
    }
    std::shared_ptr<MainThreadBridge> get() const {
        std::lock_guard lock(mutex_);
        return bridge_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<MainThreadBridge> bridge_;
};

// The bridge over a shell whose managed state holds the shared project: each
// body runs on the main thread and the host is refreshed after it, as after a
// page command. The console gets it through its constructor.
class ShellMainThreadBridge : public MainThreadBridge {
public:
    // Both outlive the bridge.
    ShellMainThreadBridge(Shell& shell, const Services& services) : shell_(shell), services_(services) {}
    Result<void> request_open_project(std::string path) override;
    Result<void> request_execution_mode(std::uint8_t mode) override;
    void request_interaction_mode(std::uint8_t mode) override;
    Result<void> request_switch_actuator(std::uint32_t actuator_id, std::string state) override;
    Result<void> request_locomotive_function(std::uint32_t locomotive_id, std::uint8_t function, bool on) override;

private:
    Shell& shell_;
    const Services& services_;
};

}  // namespace ferrovanta
