#include "app_setup/app_setup.h"

#include <pthread.h>

#include <filesystem>
#include <fmt/format.h>
#include <system_error>
#include <thread>

#include "app_setup/app_state.h"
#include "app_setup/main_thread_bridge.h"
#include "app_setup/startup.h"
#include "event_listener/event_listener.h"
#include "i18n/translate.h"
#include "infra/vendor.h"
#include "json/writer.h"
#include "logger/logger.h"
#include "menu/menu.h"
#include "project/autosave.h"
#include "project/autosave_project.h"
#include "project/example_projects.h"
#include "project/neighbours.h"
#include "project/project_file.h"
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
void start_thread(const char* name, F&& body) {
    try {
        std::thread([name, body = std::forward<F>(body)]() mutable {
            if (name) pthread_setname_np(pthread_self(), name);
            body();
        }).detach();
    } catch (const std::system_error& e) {
        fatal_startup_error(fmt::format("cannot start a thread: {}", e.what()));
        end_program(kFatalStartupExitCode);
    }
}

// The first project of the recent list, read and made ready off the lock,
// then swapped in. True when it replaced the start-up project.
bool reopen_recent_project(Shell& shell, SharedProject& shared, const std::string& path) {
    const std::string shown = display_path(path);
    auto read = read_project_file(path);
    if (!read) {
        if (auto error = shell.states().try_state<AutoReopenError>()) error->set(path, read.error());
        log_error("log.project.auto_reopen_failed", {{"path", shown}, {"error", read.error()}}, "System");
        return false;
    }
    Project next = std::move(*read);
    for (const SkippedTrack& s : next.infra.skipped_tracks) {
        log_warning("log.project.unknown_track_ref",
                    {{"id", fmt::format("{}", s.id.value)},
                     {"vendor", std::string(vendor_name(s.vendor))},
                     {"reference", utf8_lossy(s.reference)}},
                    "Project");
    }
    next.infra.listener = make_shell_event_listener(shell);
    for (const ConnectivityIssue& issue : project_neighbours()->check_connectivity(next.infra))
        log_error("log.infrastructure.connectivity_issue", {{"message", issue.message}}, "Infrastructure");

    Project old;
    {
        auto project = shared.lock();
        std::swap(*project, next);
        old = std::move(next);
        // Both stations may talk to the same device: the old one stops first.
        old.command_station.reset();
        restart_command_station(*project);
    }
    log_info("log.project.auto_reopened", {{"path", shown}}, "System");
    (void)shell.emit("project-loaded", std::nullopt);
    return true;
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
    hooks->example_groups = [](std::uint8_t language) {
        std::vector<ExampleMenuGroup> groups;
        auto folder = example_projects_dir(language);
        if (!folder) return groups;
        for (const ExampleGroup& group : list_example_groups(*folder)) {
            ExampleMenuGroup& menu = groups.emplace_back();
            menu.label = group.label;
            for (const ExampleProject& e : group.examples) menu.entries.push_back({e.name, e.prefix, e.maker_label});
        }
        return groups;
    };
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

    if (size.any()) start_thread(nullptr, [&shell, size] { window_geometry_thread(shell, size); });

    // Without a per-user folder the working folder stands in, as the
    // platform's own fallback does.
    std::filesystem::path data_dir = ".";
    if (auto dir = application_data_dir()) data_dir = *dir;
    std::error_code ignored;
    std::filesystem::create_directories(data_dir, ignored);

    // Takes the data folder's instance lock and rotates a left-over copy.
    auto autosave = prepare_autosave(data_dir);
    shell.states().manage(autosave);

    auto feedback = std::make_shared<FeedbackState>(data_dir / "pending_feedback");
    start_thread("feedback", [feedback] { send_queued_feedback_loop(feedback); });
    shell.states().manage(feedback);

    shell.states().manage(std::make_shared<SharedLocale>(kEnglish));
    const RecentProjectList recent = read_recent_projects(recent_projects_path());
    shell.states().manage(std::make_shared<RecentProjects>(recent));
    shell.states().manage(std::make_shared<SharedAppSettings>());
    shell.states().manage(std::make_shared<AutoReopenError>());
    shell.states().manage(std::make_shared<VoiceState>());
    if (!shell.states().try_state<AppHooks>()) shell.states().manage(std::make_shared<AppHooks>());

    auto shared = shell.states().try_state<SharedProject>();
    std::optional<std::string> title_path;
    bool title_dirty = false;
    bool reopened = false;
    if (shared && !recent.paths.empty()) {
        reopened = reopen_recent_project(shell, *shared, recent.paths.front());
        if (reopened) {
            auto project = shared->lock();
            title_path = project->file_path;
            title_dirty = project->dirty;
        }
    }
    if (shared && !reopened) {
        auto listener = make_shell_event_listener(shell);
        auto project = shared->lock();
        project->infra.listener = std::move(listener);
    }

    if (shared) {
        // The source borrows the project: the thread's copy of it keeps it alive.
        AutosaveSource source = [shared, read = project_autosave_source(*shared)](const AutosaveState& state) {
            return read(state);
        };
        shell.states().manage(std::make_shared<AutosaveThread>(autosave, std::move(source)));
    }

    build_app_menu(shell, recent.paths, std::nullopt, std::nullopt);
    (void)publish_main_thread_bridge(std::make_shared<ShellMainThreadBridge>(shell));
    update_window_title(shell, title_path, title_dirty);
    install_menu_event_handler(shell);
}

}  // namespace ferrovanta
