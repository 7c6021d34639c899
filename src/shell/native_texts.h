#pragma once
// The interface language of the native parts (menu bar, window title) and the
// two operations that refresh them after a project change: the title and the
// Undo/Redo items of the Edit menu.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ferrovanta {

class Shell;

// Managed state: 0 English (at start), 1 French. Held only for one read or
// one write; lock order: after the project and recent-projects locks.
class SharedLocale {
public:
    explicit SharedLocale(std::uint8_t language = 0) : language_(language) {}
    std::uint8_t get() const {
        std::lock_guard lock(mutex_);
        return language_;
    }
    void set(std::uint8_t language) {
        std::lock_guard lock(mutex_);
        language_ = language;
    }

private:
    mutable std::mutex mutex_;
    std::uint8_t language_;
};

// The language of SharedLocale; English when it is not registered.
std::uint8_t current_language(const Shell& shell);

// "<window.title> - <file name or window.untitled><* when dirty>".
std::string window_title_text(std::uint8_t language, const std::optional<std::string>& path, bool dirty);

// Sets the title of window "main" (nothing when it does not exist). Off the
// main thread the change is queued to it, never waited for.
void update_window_title(Shell& shell, const std::optional<std::string>& path, bool dirty);

// Labels and enables the Edit menu's "undo" and "redo" items from the label
// keys of the two stacks' top entries (none: the bare text, disabled). Items
// that are missing are skipped. Off the main thread the change is queued.
void refresh_undo_redo_menu(Shell& shell, const std::optional<std::string>& undo_label,
                            const std::optional<std::string>& redo_label);

}  // namespace ferrovanta
