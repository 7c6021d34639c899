/*
 * Turns window events into an orderly exit or a delayed save. handle() runs on the main thread and
 * only counts moves and resizes or decides on a close, while the waiting happens on worker
 * threads. A held-back close gets a number, and its watchdog later compares that number with the
 * acknowledged one. The threads share mutex_ and cv_, and hand saving, exiting and message boxes
 * back through run_on_main.
 */
#include "close_request/close_request.h"

#include <cstdio>
#include <fmt/format.h>

#include "project/shared_project.h"
#include "common/worker.h"
#include "i18n/translate.h"
#include "shell/native_texts.h"

namespace ferrovanta {

void acknowledge_close_request(CloseRequests& requests, std::uint64_t id) {
    std::uint64_t current = requests.acknowledged.load();
    // A failed exchange reloads `current`, so the loop also ends when another thread has stored a
    // larger number: with id 5 and a 7 just stored, 7 stays.
    while (current < id && !requests.acknowledged.compare_exchange_weak(current, id)) {
    }
}

bool is_project_dirty(const Shell& shell) {
    auto shared = shell.states().try_state<SharedProject>();
    return shared && shared->with([](Project& p) { return p.dirty; });
}

void save_window_state_reporting(Shell& shell) {
    if (auto saved = shell.save_window_state(); !saved)
        fmt::print(stderr, "[Window State] Failed to save window state: {}\n", saved.error());
}

void run_exit_sequence(Shell& shell, HostPort& host, OnExit autosave) {
    if (autosave == OnExit::RemoveAutosave) {
        // The project lock before the autosave lock, as every removal takes them.
        if (auto shared = shell.states().try_state<SharedProject>()) {
            // The guard ends with this block, so the window state is saved and the exit requested
            // without the project lock.
            auto guard = shared->lock();
            host.remove_current_autosave();
        } else {
            host.remove_current_autosave();
        }
    }
    save_window_state_reporting(shell);
    shell.request_exit(0);
}

WindowEvents::WindowEvents(Shell& shell, HostPort& host, Options options)
    : shell_(shell), host_(host), options_(options) {}

WindowEvents::~WindowEvents() {
    std::list<std::jthread> watchdogs;
    {
        std::lock_guard lock(mutex_);
        // The threads are moved out under the lock but joined after it is released, when the local
        // list goes: a watchdog needs mutex_ to return from its wait, so joining under the lock
        // would deadlock.
        watchdogs.swap(watchdogs_);
    }
    for (auto& w : watchdogs) w.request_stop();
    saver_.request_stop();
    cv_.notify_all();
}

void WindowEvents::install() {
    shell_.set_window_event_handler([this](WindowEvent& event) { handle(event); });
}

void WindowEvents::handle(WindowEvent& event) {
    switch (event.kind) {
        case WindowEvent::Kind::Resized:
        case WindowEvent::Kind::Moved: {
            std::lock_guard lock(mutex_);
            ++generation_;
            // The saver starts with the first move or resize. If the start fails, saver_ stays
            // unjoinable and the next event tries again.
            if (!saver_.joinable()) {
                auto saver = start_worker("window-state", [this](std::stop_token stop) { state_saver(stop); });
                if (saver) saver_ = std::move(*saver);
            }
            cv_.notify_all();
            break;
        }
        case WindowEvent::Kind::CloseRequested:
            close_requested(event);
            break;
    }
}

void WindowEvents::close_requested(WindowEvent& event) {
    if (!is_project_dirty(shell_)) {
        run_exit_sequence(shell_, host_);
        return;
    }
    // Set before the lookup below, so unsaved work keeps the window open even when there is no
    // CloseRequests state.
    event.prevent_close = true;
    auto requests = shell_.states().try_state<CloseRequests>();
    if (!requests) return;
    // fetch_add returns the old count, so the first request is number 1, above the initial
    // `acknowledged` of 0.
    const std::uint64_t id = requests->issued.fetch_add(1) + 1;
    (void)shell_.emit("request-close", std::to_string(id));
    std::lock_guard lock(mutex_);
    // Without a thread the page's own answer still closes the window.
    auto watchdog_thread = start_worker("close-watchdog", [this, id](std::stop_token stop) { watchdog(stop, id); });
    if (watchdog_thread) watchdogs_.push_back(std::move(*watchdog_thread));
}

void WindowEvents::watchdog(std::stop_token stop, std::uint64_t id) {
    {
        std::unique_lock lock(mutex_);
        // The predicate is always false, so notifications from moves and resizes do not shorten
        // the delay; only its end or a stop does.
        cv_.wait_for(lock, stop, options_.watchdog_delay, [] { return false; });
    }
    if (stop.stop_requested()) return;
    auto requests = shell_.states().try_state<CloseRequests>();
    // A later acknowledgement covers earlier requests: once 4 is acknowledged, the watchdogs of 3
    // and 4 both leave.
    if (requests && requests->acknowledged.load() >= id) return;

    const std::uint8_t language = current_language(shell_);
    // Read again because the project may have been saved during the delay.
    const bool dirty = is_project_dirty(shell_);
    if (!dirty) {
        (void)shell_.run_on_main([&shell = shell_, &host = host_] { run_exit_sequence(shell, host); });
        return;
    }
    if (!shell_.main_window_exists()) {
        // Nobody can be asked: the unsaved work stays in the autosave copy so
        // that the next start offers to recover it.
        (void)shell_.run_on_main(
            [&shell = shell_, &host = host_] { run_exit_sequence(shell, host, OnExit::KeepAutosave); });
        return;
    }
    MessageBoxRequest box;
    box.title = translate(language, "window.title");
    box.text = translate(language, "dialog.unsaved_changes");
    box.icon = MessageBoxRequest::Icon::Warning;
    box.buttons = MessageBoxRequest::Buttons::OkCancel;
    (void)shell_.run_on_main([&shell = shell_, &host = host_, box = std::move(box)]() mutable {
        // Cancel does nothing, which leaves the window open and the project as it was.
        shell.show_message_box(std::move(box), [&shell, &host](bool ok) {
            if (ok) run_exit_sequence(shell, host);
        });
    });
}

void WindowEvents::state_saver(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    std::uint64_t saved = 0;
    for (;;) {
        cv_.wait(lock, stop, [&] { return generation_ != saved; });
        if (stop.stop_requested()) return;
        // Saves once the events have been quiet for the whole delay.
        const std::uint64_t seen = generation_;
        // Each event restarts the delay. With 500 ms and events at 0 and 300 ms, the wait ends
        // early at 300, `saved` stays behind, the outer wait passes at once, and the save comes at
        // 800.
        const bool later_event = cv_.wait_for(lock, stop, options_.state_save_delay,
                                              [&] { return generation_ != seen; });
        if (stop.stop_requested()) return;
        if (later_event) continue;
        // Noted before unlocking, so an event that arrives during the save still differs from
        // `saved` and gets a save of its own.
        saved = seen;
        // handle() takes mutex_ on the main thread, so it must not be held while work is handed
        // over to that thread.
        lock.unlock();
        (void)shell_.run_on_main([&shell = shell_] { save_window_state_reporting(shell); });
        lock.lock();
    }
}

}  // namespace ferrovanta
