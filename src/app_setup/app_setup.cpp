/*
 * Registers the objects that other code looks up by type in the shell's managed states, then
 * brings start-up to an open project, a menu and a title. register_entry_states has to run first,
 * since setup_app finds the shared project there. setup_app adds its own states before it reads
 * the recent project, because a failed read is reported through one of them. The outcome of that
 * reopen decides whether the start-up project gets its listener and log here. Menu, title and menu
 * handler come last, when it is settled which project is open.
 */
#include "app_setup/app_setup.h"

#include <filesystem>
#include <fmt/format.h>
#include <system_error>

#include "app_setup/app_state.h"
#include "app_setup/startup.h"
#include "common/worker.h"
#include "i18n/translate.h"
#include "logger/logger.h"
#include "menu/menu.h"
#include "autosave/autosave.h"
#include "autosave/autosave_project.h"
#include "project/install.h"
#include "project/project_file.h"
#include "recent_projects/recent_projects.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "shell/app_data.h"
#include "shell/native_texts.h"
#include "user_feedback/feedback_sending.h"
#include "voice/voice_state.h"

namespace ferrovanta {

namespace {

// A worker the program cannot do without: failing to start one ends it.
void start_or_end(Workers& workers, std::string_view name, WorkerBody body) {
    if (auto started = workers.start(name, std::move(body)); !started) {
        fatal_startup_error(started.error());
        end_program(kFatalStartupExitCode);
    }
}

// The first project of the recent list, read and made ready off the lock,
// then installed. True when it replaced the start-up project.
bool reopen_recent_project(Shell& shell, const Services& services, SharedProject& shared, const std::string& path) {
    auto read = read_project_file(path);
    if (!read) {
        // The failure is kept for a single later reader and also logged. If the state is not
        // registered, try_state gives nothing and only the log entry remains.
        if (auto error = shell.states().try_state<AutoReopenError>()) error->set(path, read.error());
        services.log().error("log.project.auto_reopen_failed",
                             {{"path", display_path(path)}, {"error", read.error()}}, "System");
        return false;
    }
    log_skipped_tracks(services.log(), *read);
    (void)install_project(services, shared, std::move(*read), InstallKind::Reopen);
    return true;
}

}  // namespace

void register_entry_states(Shell& shell, std::shared_ptr<SharedProject> project,
                           std::optional<SensorEventSender> event_tx) {
    shell.states().manage(project);
    if (event_tx) shell.states().manage(std::make_shared<SharedEventTx>(std::move(*event_tx)));
    shell.states().manage(std::make_shared<CloseRequests>());
}

std::shared_ptr<WindowEvents> install_window_event_handler(Shell& shell, HostPort& host,
                                                           WindowEvents::Options options) {
    auto events = std::make_shared<WindowEvents>(shell, host, options);
    events->install();
    shell.states().manage(events);
    return events;
}

void setup_app(Shell& shell, const Services& services, Workers& workers, const WindowSizeArgs& size) {
    services.log().attach_shell(&shell);
    services.log().info("log.system.started", {}, "System");

    if (size.any()) {
        // The worker holds the shell by reference, so the shell must outlive it; the size is
        // copied because the caller's arguments may be gone by then.
        start_or_end(workers, "window-size", [&shell, size](std::stop_token stop) {
            window_geometry_thread(shell, size, std::chrono::milliseconds(10), std::move(stop));
        });
    }

    // Without a per-user folder the working folder stands in, as the
    // platform's own fallback does.
    std::filesystem::path data_dir = ".";
    if (auto dir = application_data_dir()) data_dir = *dir;
    std::error_code ignored;
    // A folder that cannot be created does not stop set-up: the error code overload keeps the call
    // from throwing a filesystem error.
    std::filesystem::create_directories(data_dir, ignored);

    // Takes the data folder's instance lock and rotates a left-over copy.
    auto autosave = prepare_autosave(data_dir, services.shared_log());
    shell.states().manage(autosave);

    auto feedback = std::make_shared<FeedbackState>(data_dir / "pending_feedback", services.shared_log());
    // The worker's lambda owns a share of the state, so the queue stays alive for as long as the
    // loop uses it.
    start_or_end(workers, "feedback", [feedback](std::stop_token stop) {
        send_queued_feedback_loop(feedback, system_clock(), std::move(stop));
    });
    shell.states().manage(feedback);

    shell.states().manage(std::make_shared<SharedLocale>(kEnglish));
    const RecentProjectList recent = read_recent_projects(recent_projects_path());
    shell.states().manage(std::make_shared<RecentProjects>(recent));
    shell.states().manage(std::make_shared<SharedAppSettings>());
    // Must be registered before the reopen below, which looks it up and would otherwise drop the
    // error text without notice.
    shell.states().manage(std::make_shared<AutoReopenError>());
    auto voice = std::make_shared<VoiceState>();
    // The log is set before the state is registered, so whoever finds the state there finds its
    // log too.
    voice->log = services.shared_log();
    shell.states().manage(voice);

    // Null when no project was registered. The reopen and the autosave thread are then skipped,
    // and the title is set without a project.
    auto shared = shell.states().try_state<SharedProject>();
    bool reopened = false;
    if (shared && !recent.paths.empty())
        reopened = reopen_recent_project(shell, services, *shared, recent.paths.front());
    if (shared && !reopened) {
        // The listener is fetched before the lock is taken, so the host is not called while the
        // project is held.
        auto listener = services.host().page_event_listener();
        auto project = shared->lock();
        project->listener = std::move(listener);
        project->log = services.shared_log();
    }

    if (shared) {
        // The source borrows the project: the thread's copy of it keeps it alive.
        AutosaveSource source = [shared, read = project_autosave_source(*shared)](const AutosaveState& state) {
            return read(state);
        };
        shell.states().manage(std::make_shared<AutosaveThread>(autosave, std::move(source)));
    }

    build_app_menu(shell, services.examples(), recent.paths, std::nullopt, std::nullopt);
    if (shared) refresh_host(services, *shared);
    else update_window_title(shell, std::nullopt, false);
    install_menu_event_handler(shell, services.examples());
}

}  // namespace ferrovanta
