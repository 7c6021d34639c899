#pragma once
// Joining the back end to the shell: the states the entry registers before the
// shell runs, the window-event handler, and the set-up hook the shell calls
// once on the main thread when window "main" exists.

#include <memory>

#include "app_setup/window_size.h"
#include "close_request/close_request.h"
#include "shell/shell.h"

namespace ferrovanta {

// CloseRequests (0, 0) and empty AppHooks, which the project's owner fills.
void register_entry_states(Shell& shell);

// Makes a WindowEvents the shell's window-event handler and keeps it as
// managed state for the life of the shell.
std::shared_ptr<WindowEvents> install_window_event_handler(Shell& shell,
                                                           WindowEvents::Options options = WindowEvents::Options{});

// The set-up hook: links the logger, logs "log.system.started", starts the
// window-size thread when a size was given, creates the application-data
// folder, registers SharedLocale (English), SharedAppSettings and
// AutoReopenError, builds the menu, sets the title and installs the
// menu-event handler. Always succeeds.
void setup_app(Shell& shell, const WindowSizeArgs& size);

}  // namespace ferrovanta
