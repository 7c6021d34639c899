#include "app_setup/app_setup.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "app_setup/app_state.h"
#include "logger/logger.h"
#include "menu/menu.h"
#include "shell/app_data.h"
#include "i18n/translate.h"
#include "shell/native_texts.h"

namespace ferrovanta {

void register_entry_states(Shell& shell) {
    shell.states().manage(std::make_shared<CloseRequests>());
    if (!shell.states().try_state<AppHooks>()) shell.states().manage(std::make_shared<AppHooks>());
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

    shell.states().manage(std::make_shared<SharedLocale>(kEnglish));
    shell.states().manage(std::make_shared<SharedAppSettings>());
    shell.states().manage(std::make_shared<AutoReopenError>());
    if (!shell.states().try_state<AppHooks>()) shell.states().manage(std::make_shared<AppHooks>());

    ProjectView view;
    if (auto hooks = shell.states().try_state<AppHooks>(); hooks && hooks->project_view) view = hooks->project_view();
    build_app_menu(shell, view.recent_paths, std::nullopt, std::nullopt);
    update_window_title(shell, view.file_path, view.dirty);
    install_menu_event_handler(shell);
}

}  // namespace ferrovanta
