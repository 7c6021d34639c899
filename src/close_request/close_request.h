#pragma once
// The close protocol of window "main": a clean project ends the program at
// once; with unsaved changes the close is held back and handed to the page as
// "request-close", and a watchdog asks the user itself in a native box when
// the page has not acknowledged within 2 s. Also the debounced save of the
// window state after moves and resizes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include "services/host_port.h"
#include "shell/shell.h"

namespace ferrovanta {

struct CloseRequests {
    std::atomic<std::uint64_t> issued{0};
    std::atomic<std::uint64_t> acknowledged{0};
};

// Raises `acknowledged` to `id` when larger; an older id never lowers it.
void acknowledge_close_request(CloseRequests& requests, std::uint64_t id);

// The managed project's unsaved-changes flag, read under the project lock;
// false when there is no project yet.
bool is_project_dirty(const Shell& shell);

// Writes the window state; a failure is one line on standard error.
void save_window_state_reporting(Shell& shell);

enum class OnExit { RemoveAutosave, KeepAutosave };

// Deletes the current autosave copy through the host port, under the project
// lock (unless kept), saves the window state and asks the shell to exit with
// code 0.
void run_exit_sequence(Shell& shell, HostPort& host, OnExit autosave = OnExit::RemoveAutosave);

// The page's close_window command.
inline void close_window(Shell& shell, HostPort& host) { run_exit_sequence(shell, host); }

// The window-event handler with the threads it starts. Destroying it stops
// and joins them (tests); the program keeps it for its whole life.
class WindowEvents {
public:
    struct Options {
        std::chrono::milliseconds watchdog_delay{2000};
        std::chrono::milliseconds state_save_delay{500};
    };

    // `host` removes the autosave copy on exit; it outlives the handler.
    WindowEvents(Shell& shell, HostPort& host) : WindowEvents(shell, host, Options{}) {}
    WindowEvents(Shell& shell, HostPort& host, Options options);
    ~WindowEvents();
    WindowEvents(const WindowEvents&) = delete;
    WindowEvents& operator=(const WindowEvents&) = delete;

    // On the main thread, for every window event.
    void handle(WindowEvent& event);
    // Makes handle() the shell's window-event handler.
    void install();

private:
    void close_requested(WindowEvent& event);
    void watchdog(std::stop_token stop, std::uint64_t id);
    void state_saver(std::stop_token stop);

    Shell& shell_;
    HostPort& host_;
    Options options_;
    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::uint64_t generation_ = 0;  // raised by every move or resize
    std::list<std::jthread> watchdogs_;
    std::jthread saver_;
};

}  // namespace ferrovanta
