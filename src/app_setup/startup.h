#pragma once
// The program's start-up, shared by the desktop window and the headless host:
// what runs before any shell exists (first log entry, the start-up project,
// the hardware event channel, the sensor-node server, the worker threads),
// then what the entry hands to the shell (managed state, the page's commands,
// the window-event handler), and the way the process ends.
//
//   ignore_terminal_signals();                  // first thing in main
//   auto backend = Backend::start();
//   if (!backend) return fatal_startup_error(backend.error());
//   ... build the host with backend->router() ...
//   if (auto r = (*backend)->attach(shell); !r) return fatal_startup_error(r.error());
//   if (auto r = (*backend)->start_console(); !r) return fatal_startup_error(r.error());
//   ... open the window, then on the main thread: (*backend)->setup(shell, size) ...
//   const int code = host.run();
//   (*backend)->stop_workers();
//   end_program(code);

#include <cstdint>
#include <memory>
#include <string_view>

#include "app_setup/main_thread_bridge.h"
#include "app_setup/window_size.h"
#include "common/result.h"
#include "common/worker.h"
#include "shell/command_router.h"
#include "shell/shell.h"
#include "shell/task_runtime.h"
#include "stations/sensor_event.h"

namespace ferrovanta {

class CommandDispatcher;
class Log;
class Services;
class SharedProject;
class WindowEvents;
class ZenoListener;

inline constexpr int kFatalStartupExitCode = 101;

struct BackendOptions {
    // Where sensor nodes connect; 0 for a port the system picks (tests that
    // run side by side).
    std::uint16_t sensor_node_port = 8051;
};

class Backend {
public:
    // In this order: the first log entry (id 1, "Application starting...",
    // source "Main"); the default project with its catalogue, behind the
    // project lock; the hardware event channel; the sensor-node server; the
    // workers of the execution step and the hardware event loop, owned by the
    // back end. Fails when a worker cannot be started.
    static Result<std::unique_ptr<Backend>> start(BackendOptions options = {});

    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    const std::shared_ptr<SharedProject>& project() const { return project_; }
    // The program's log, from the first entry on.
    Log& log() const { return *log_; }
    const std::shared_ptr<Log>& shared_log() const { return log_; }

    // The page's commands; answers nothing until attach() has run, so a host
    // can be built with it before the dispatcher exists.
    CommandRouter& router() { return router_; }

    // Builds the services over `shell` (AppNeighbours, ShellHost, the shipped
    // examples, the event channel) and registers the managed states of the
    // entry (the shared project, SharedEventTx, CloseRequests), the page's
    // commands and the window-event handler.
    Result<void> attach(Shell& shell);

    // The console worker on the process's terminal, after attach(); its
    // commands that need the main thread answer "the app is not started yet"
    // until setup() has run. Fails when the thread cannot be started.
    Result<void> start_console();

    // The set-up hook on the main thread once window "main" exists:
    // setup_app with this back end's services and workers, then the bridge is
    // published for the console.
    void setup(Shell& shell, const WindowSizeArgs& size);

    // Asks every worker to stop and joins them (the set-up's too) and takes
    // the log off the shell; the program calls it before it ends, the
    // destructor too.
    void stop_workers();

    // After attach(); they live as long as the back end.
    const Services& services() const { return *services_; }
    MainThreadBridge& main_thread_bridge() const { return *bridge_; }

private:
    class LateRouter : public CommandRouter {
    public:
        CommandRouter* target = nullptr;
        bool invoke(std::string_view name, std::string args_json, Responder respond) override;
    };

    Backend(std::shared_ptr<Log> log, std::shared_ptr<SharedProject> project, SensorEventSender event_tx,
            std::unique_ptr<ZenoListener> zeno);

    std::shared_ptr<Log> log_;
    std::shared_ptr<SharedProject> project_;
    SensorEventSender event_tx_;
    std::unique_ptr<ZenoListener> zeno_;
    std::unique_ptr<Services> services_;
    std::shared_ptr<MainThreadBridge> bridge_;
    PublishedBridge published_bridge_;
    TaskRuntime runtime_;
    Workers workers_;
    std::unique_ptr<CommandDispatcher> dispatcher_;
    std::shared_ptr<WindowEvents> window_events_;
    LateRouter router_;
};

// Ctrl-C at the terminal goes to the whole foreground process group, the web
// view's helper processes included, and must end none of them (once the
// console edits lines, the terminal's signal keys stay off and it reads
// Ctrl-C as a key); a closed standard output or a read from the background
// only ends the console. Ignored dispositions are inherited across exec, so
// this runs first, before any thread or helper process exists.
void ignore_terminal_signals();

// One line on standard error; returns kFatalStartupExitCode for main to return.
int fatal_startup_error(std::string_view what);

// Gives the terminal back its settings (the console may have turned its
// signal keys off), flushes and ends the process with `code`, without running
// destructors while worker threads may still use what they would destroy.
[[noreturn]] void end_program(int code);

}  // namespace ferrovanta
