/*
 * Carries the host operations out on the shell and its stored states. Changes to the recent list
 * only raise a flag, which the next refresh consumes to choose between a whole menu rebuild and an
 * update of Undo/Redo alone.
 */
#include "services/shell_host.h"

#include "event_listener/event_listener.h"
#include "menu/menu.h"
#include "autosave/autosave.h"
#include "recent_projects/recent_projects.h"
#include "shell/native_texts.h"
#include "shell/shell.h"

namespace ferrovanta {

std::shared_ptr<EventListener> ShellHost::page_event_listener() { return make_shell_event_listener(shell_); }

void ShellHost::emit(std::string_view event, std::optional<std::string> payload_json) {
    (void)shell_.emit(event, std::move(payload_json));
}

void ShellHost::remember_recent(const std::string& path) {
    if (auto recents = shell_.states().try_state<RecentProjects>()) {
        // Held until the list is saved, so no other change slips in between.
        auto list = recents->lock();
        add_recent_project(*list, path);
        save_recent_projects(*list);
    }
    recent_changed_ = true;
}

void ShellHost::clear_recent() {
    if (auto recents = shell_.states().try_state<RecentProjects>()) {
        auto list = recents->lock();
        list->paths.clear();
        save_recent_projects(*list);
    }
    recent_changed_ = true;
}

void ShellHost::remove_current_autosave() {
    // The qualified name selects the free function rather than this member.
    if (auto state = shell_.states().try_state<AutosaveState>()) ferrovanta::remove_current_autosave(*state);
}

void ShellHost::refresh(const HostView& view, MenuRefresh menu) {
    update_window_title(shell_, view.file_path, view.dirty);
    // The exchange stands first so that it also runs for a Whole request; behind the ||, the flag
    // would survive and force a second rebuild.
    if (recent_changed_.exchange(false) || menu == MenuRefresh::Whole) {
        std::vector<std::string> paths;
        if (auto recents = shell_.states().try_state<RecentProjects>()) paths = recents->copy().paths;
        build_app_menu(shell_, examples_, paths, view.undo_label, view.redo_label);
    } else {
        refresh_undo_redo_menu(shell_, view.undo_label, view.redo_label);
    }
}

}  // namespace ferrovanta
