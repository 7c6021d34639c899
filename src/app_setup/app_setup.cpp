#include "app_setup/app_setup.h"

#include <pthread.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "app_setup/app_state.h"
#include "app_setup/startup.h"
#include "event_listener/event_listener.h"
#include "i18n/translate.h"
#include "logger/logger.h"
#include "menu/menu.h"
#include "project/autosave.h"
#include "project/recent_projects.h"
#include "project/shared_project.h"
#include "shell/app_data.h"
#include "shell/native_texts.h"
#include "user_feedback/feedback_state.h"
#include "voice/voice_state.h"

namespace ferrovanta {

namespace {

ProjectView read_project_view(const Shell& shell, SharedProject& shared) {
    ProjectView view;
    auto project = shared.lock();
    view.file_path = project->file_path;
    view.dirty = project->dirty;
    if (!project->undo_stack.empty()) view.undo_label = project->undo_stack.back().label;
    if (!project->redo_stack.empty()) view.redo_label = project->redo_stack.back().label;
    // Lock order: the project, then the recent list.
    if (auto recent = shell.states().try_state<RecentProjects>()) view.recent_paths = recent->copy().paths;
    return view;
}

// A thread the program cannot do without: failing to start one ends it.
template <class F>
void start_named_thread(const char* name, F&& body) {
    try {
        std::thread([name, body = std::forward<F>(body)]() mutable {
            pthread_setname_np(pthread_self(), name);
            body();
        }).detach();
    } catch (const std::system_error& e) {
        fatal_startup_error(std::string("cannot start the thread ") + name + ": " + e.what());
        end_program(kFatalStartupExitCode);
    }
}

}  // namespace

void register_entry_states(Shell& shell, std::shared_ptr<SharedProject> project,
                           std::optional<SensorEventSender> event_tx) {
    shell.states().manage(project);
    if (event_tx) shell.states().manage(std::make_shared<SharedEventTx>(std::move(*event_tx)));
    shell.states().manage(std::make_shared<CloseRequests>());

    auto hooks = std::make_shared<AppHooks>();
    // The shell outlives every caller of the hooks; the project is shared.
    hooks->project_view = [&shell, project] { return read_project_view(shell, *project); };
    hooks->remove_current_autosave = [&shell, project] {
        auto state = shell.states().try_state<AutosaveState>();
        if (!state) return;
        auto guard = project->lock();  // the project lock before the autosave lock
        remove_current_autosave(*state);
    };
    shell.states().manage(std::move(hooks));
}

std::shared_ptr<WindowEvents> install_window_event_handler(Shell& shell, WindowEvents::Options options) {
    auto events = std::make_shared<WindowEvents>(shell, options);
    events->install();
    shell.states().manage(events);
    return events;
}

void setup_app(Shell& shell, const WindowSizeArgs& size) {
    set_log_shell(&shell);
    log_info("log.system.started", {}, "System");

    if (size.any()) std::thread([&shell, size] { window_geometry_thread(shell, size); }).detach();

    // Without a per-user folder the working folder stands in, as the
    // platform's own fallback does.
    std::filesystem::path data_dir = ".";
    if (auto dir = application_data_dir()) data_dir = *dir;
    std::error_code ignored;
    std::filesystem::create_directories(data_dir, ignored);

    auto feedback = std::make_shared<FeedbackState>(data_dir / "pending_feedback");
    start_named_thread("feedback", [feedback] { send_queued_feedback_loop(feedback); });
    shell.states().manage(feedback);

    shell.states().manage(std::make_shared<SharedLocale>(kEnglish));
    const RecentProjectList recent = read_recent_projects(recent_projects_path());
    shell.states().manage(std::make_shared<RecentProjects>(recent));
    shell.states().manage(std::make_shared<SharedAppSettings>());
    shell.states().manage(std::make_shared<AutoReopenError>());
    shell.states().manage(std::make_shared<VoiceState>());
    if (!shell.states().try_state<AppHooks>()) shell.states().manage(std::make_shared<AppHooks>());

    auto shared = shell.states().try_state<SharedProject>();
    if (shared) {
        auto listener = make_shell_event_listener(shell);
        auto project = shared->lock();
        project->infra.listener = std::move(listener);
    }

    build_app_menu(shell, recent.paths, std::nullopt, std::nullopt);
    std::optional<std::string> title_path;
    bool title_dirty = false;
    update_window_title(shell, title_path, title_dirty);
    install_menu_event_handler(shell);
}

}  // namespace ferrovanta
