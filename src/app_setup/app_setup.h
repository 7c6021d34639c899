#pragma once
// Joining the back end to the shell: the states the entry registers before the
// shell runs, the window-event handler, and the set-up hook the shell calls
// once on the main thread when window "main" exists.

#include <memory>
#include <optional>

#include "app_setup/window_size.h"
#include "close_request/close_request.h"
#include "shell/shell.h"
#include "stations/sensor_event.h"

namespace ferrovanta {

class HostPort;
class Services;
class Workers;
class SharedProject;

// The entry's managed states, in order: the shared project, SharedEventTx
// (when a sender is given) and CloseRequests (0, 0).
void register_entry_states(Shell& shell, std::shared_ptr<SharedProject> project,
                           std::optional<SensorEventSender> event_tx = std::nullopt);

// Makes a WindowEvents the shell's window-event handler and keeps it as
// managed state for the life of the shell; `host` removes the autosave copy
// on exit and outlives the shell.
std::shared_ptr<WindowEvents> install_window_event_handler(Shell& shell, HostPort& host,
                                                           WindowEvents::Options options = WindowEvents::Options{});

// The set-up hook, after register_entry_states: links the logger, logs
// "log.system.started", starts the window-size worker when a size was given,
// creates the application-data folder, registers FeedbackState (and starts
// the worker "feedback"; both belong to `workers`), SharedLocale (English), RecentProjects (read from
// its file), SharedAppSettings, AutoReopenError and VoiceState, reopens the
// first recent project (install_project, kind Reopen) or gives the start-up
// project the page's listener, builds the menu, refreshes the title and
// installs the menu-event handler. Always succeeds.
void setup_app(Shell& shell, const Services& services, Workers& workers, const WindowSizeArgs& size);

}  // namespace ferrovanta
