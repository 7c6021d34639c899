/*
 * Brings the back end up in two phases and takes it down again. start() makes the log, the project
 * and the two first workers before there is a shell; attach() then builds services, bridge and
 * dispatcher over one and points the router at the dispatcher. setup() and start_console() come
 * after it, and the console meets the main thread through published_bridge_.
 */
#include "app_setup/startup.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fmt/format.h>

#include "examples/example_projects.h"
#include "services/app_neighbours.h"
#include "app_setup/app_setup.h"
#include "app_setup/main_thread_bridge.h"
#include "close_request/close_request.h"
#include "command_line/console.h"
#include "command_line/terminal_keys.h"
#include "commands/commands.h"
#include "commands/dispatcher.h"
#include "logger/logger.h"
#include "execution/execution.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "services/shell_host.h"
#include "stations/zeno_listener.h"

namespace ferrovanta {

bool Backend::LateRouter::invoke(std::string_view name, std::string args_json, Responder respond) {
    // With no target this returns false and leaves respond uncalled.
    return target && target->invoke(name, std::move(args_json), std::move(respond));
}

Backend::Backend(std::shared_ptr<Log> log, std::shared_ptr<SharedProject> project, SensorEventSender event_tx,
                 std::unique_ptr<ZenoListener> zeno)
    : log_(std::move(log)), project_(std::move(project)), event_tx_(std::move(event_tx)), zeno_(std::move(zeno)) {}

Backend::~Backend() {
    // New commands are refused first; then the workers, which may hold references into this
    // object, are joined before any member is destroyed.
    router_.target = nullptr;
    stop_workers();
    runtime_.shutdown();
}

void Backend::stop_workers() {
    workers_.stop();
    log_->attach_shell(nullptr);
}

void Backend::setup(Shell& shell, const WindowSizeArgs& size) {
    setup_app(shell, *services_, workers_, size);
    // Published last, so the console cannot reach the main thread before setup_app is done.
    published_bridge_.publish(bridge_);
}

Result<std::unique_ptr<Backend>> Backend::start(BackendOptions options) {
    // Before any other thread exists, so that it is always entry 1.
    auto log = std::make_shared<Log>();
    log->message(Severity::Info, "Application starting...", "Main");

    Project start_project = create_default_project();
    start_project.log = log;
    // The catalogue is complete before any thread can see the project.
    reload_track_catalog(start_project);
    auto project = std::make_shared<SharedProject>(std::move(start_project));

    auto [sender, receiver] = sensor_event_channel();
    ZenoListenerOptions zeno_options;
    zeno_options.port = options.sensor_node_port;
    zeno_options.log = log;
    // Null when the port cannot be had: the program runs on without nodes.
    auto zeno = start_zeno_listener(sender, std::move(zeno_options));

    // make_unique cannot reach the private constructor.
    std::unique_ptr<Backend> backend(new Backend(log, project, std::move(sender), std::move(zeno)));
    // The body holds its own reference to the project, so it does not depend on this function's
    // local.
    auto started = backend->workers_.start("exec-step", [project](std::stop_token stop) {
        execution_tick_thread(project, system_clock(), std::move(stop));
    });
    if (!started) return Err(started.error());
    // A worker's body is copyable; the receiver is not, so the body shares it.
    auto events = std::make_shared<SensorEventReceiver>(std::move(receiver));
    started = backend->workers_.start("hw-events", [project, events](std::stop_token stop) {
        hardware_event_loop(std::move(*events), project, std::move(stop));
    });
    // Returning here destroys backend, whose destructor stops and joins the exec-step worker
    // already running.
    if (!started) return Err(started.error());
    return backend;
}

Result<void> Backend::attach(Shell& shell) {
    auto shelf = std::make_shared<const ExampleShelf>();
    services_ = std::make_unique<Services>(std::make_shared<AppNeighbours>(event_tx_),
                                           std::make_shared<ShellHost>(shell, shipped_examples(shelf)),
                                           shipped_examples(shelf), event_tx_, shelf, log_);
    // Takes *services_, so services_ has to be filled before this line.
    bridge_ = std::make_shared<ShellMainThreadBridge>(shell, *services_);
    register_entry_states(shell, project_, event_tx_);
    dispatcher_ = std::make_unique<CommandDispatcher>(shell, runtime_, *services_);
    register_page_commands(*dispatcher_);
    // The router opens after the page's commands are registered, so an early call finds its
    // handler.
    router_.target = dispatcher_.get();
    window_events_ = install_window_event_handler(shell, services_->host());
    return {};
}

Result<void> Backend::start_console() {
    // The reference to published_bridge_ stays valid because the destructor joins the workers in
    // its body.
    return workers_.start("console", [project = project_, &published = published_bridge_](std::stop_token stop) {
        console_loop(project, published, std::move(stop));
    });
}

void ignore_terminal_signals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // With these ignored, a write to a closed pipe fails with EPIPE and a background terminal read
    // with EIO, instead of ending or stopping the process.
    for (int signal : {SIGINT, SIGPIPE, SIGTTIN, SIGTTOU}) ::sigaction(signal, &ignore, nullptr);
}

int fatal_startup_error(std::string_view what) {
    fmt::print(stderr, "ferrovanta: {}\n", what);
    std::fflush(stderr);
    return kFatalStartupExitCode;
}

void end_program(int code) {
    // _Exit runs no atexit handlers and need not flush streams, so both steps are done by hand
    // first.
    restore_terminal_keys();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace ferrovanta
