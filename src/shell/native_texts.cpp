/*
 * Builds the window title and the Undo and Redo texts in the current language and applies them on
 * the main thread. The texts are made first, on the calling thread, from the locale in the shell's
 * managed state. The finished strings then travel in a closure that compares them with what the
 * shell shows and sets what differs.
 */
#include "shell/native_texts.h"

#include <filesystem>
#include <functional>
#include <utility>

#include "i18n/translate.h"
#include "json/writer.h"
#include "shell/shell.h"

namespace ferrovanta {

namespace {

// Runs `change` now on the main thread, else queues it there: a caller that
// holds the project lock must never wait for the main thread.
void on_main(Shell& shell, std::function<void()> change) {
    // Queuing fails once the main loop has ended; the change is then dropped, as there is no
    // window left to refresh.
    if (shell.on_main_thread()) {
        change();
    } else {
        (void)shell.run_on_main(std::move(change));
    }
}

// Takes the last path component: "/home/u/plan.x" gives "plan.x". A path ending in a slash has an
// empty last component, so "/home/u/" is shown whole.
std::string display_name(const std::string& path) {
    std::filesystem::path p(path);
    std::filesystem::path last;
    for (const auto& part : p) last = part;
    const std::string name = last.string();
    if (name.empty() || name == "." || name == ".." || name == "/") return utf8_lossy(path);
    return utf8_lossy(name);
}

// The label is a translation key too, so both halves are translated before they are joined with a
// space.
std::string item_text(std::uint8_t language, std::string_view base_key, const std::optional<std::string>& label) {
    std::string text = translate(language, base_key);
    if (label) {
        text += ' ';
        text += translate(language, *label);
    }
    return text;
}

}  // namespace

std::uint8_t current_language(const Shell& shell) {
    auto locale = shell.states().try_state<SharedLocale>();
    return locale ? locale->get() : 0;
}

std::string window_title_text(std::uint8_t language, const std::optional<std::string>& path, bool dirty) {
    std::string title = translate(language, "window.title");
    title += " - ";
    title += path ? display_name(*path) : translate(language, "window.untitled");
    if (dirty) title += '*';
    return title;
}

void update_window_title(Shell& shell, const std::optional<std::string>& path, bool dirty) {
    std::string title = window_title_text(current_language(shell), path, dirty);
    // The shell is captured by reference and must outlive the queued change. The title is owned by
    // the closure, so the caller's path may go away.
    on_main(shell, [&shell, title = std::move(title)]() mutable {
        // The host refreshes after every command: an unchanged title is left alone.
        if (shell.main_window_exists() && shell.title() != title) shell.set_title(std::move(title));
    });
}

void refresh_undo_redo_menu(Shell& shell, const std::optional<std::string>& undo_label,
                            const std::optional<std::string>& redo_label) {
    const std::uint8_t language = current_language(shell);
    std::string undo_text = item_text(language, "menu.undo", undo_label);
    std::string redo_text = item_text(language, "menu.redo", redo_label);
    const bool can_undo = undo_label.has_value();
    const bool can_redo = redo_label.has_value();
    on_main(shell, [&shell, undo_text = std::move(undo_text), redo_text = std::move(redo_text), can_undo,
                    can_redo]() mutable {
        // This is a copy of the menu, and edit points into it, so it has to stay in scope until
        // both items are set. The setters change the shell's own menu, not this copy.
        auto menu = shell.menu();
        if (!menu) return;
        const MenuItem* edit = find_menu_item(*menu, "edit_menu");
        if (!edit) return;
        // Items already showing the texts are left alone.
        auto set = [&shell, edit](std::string_view id, std::string text, bool enabled) {
            // Looked up among the Edit menu's descendants, but the setters below receive just the
            // id.
            const MenuItem* item = find_menu_item(edit->children, id);
            if (!item) return;
            if (item->label != text) shell.set_menu_item_label(id, std::move(text));
            if (item->enabled != enabled) shell.set_menu_item_enabled(id, enabled);
        };
        set("undo", std::move(undo_text), can_undo);
        set("redo", std::move(redo_text), can_redo);
    });
}

}  // namespace ferrovanta
