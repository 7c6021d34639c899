#pragma once
// Managed states of the native side that are not the project's: the view
// flags of the View menu, the failed start-up reopen, and the hooks through
// which the menu, the title and the close protocol reach the open project and
// its autosave copy.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ferrovanta {

struct AppSettings {
    bool show_console = true;
    bool show_level_picker = false;
    bool show_scenery = true;
    bool operator==(const AppSettings&) const = default;
};

// Held only for one read or one write, never while another lock is taken.
class SharedAppSettings {
public:
    AppSettings get() const {
        std::lock_guard lock(mutex_);
        return settings_;
    }
    // Applies `change` and returns the settings before and after it.
    template <class F>
    std::pair<AppSettings, AppSettings> update(F&& change) {
        std::lock_guard lock(mutex_);
        AppSettings before = settings_;
        std::forward<F>(change)(settings_);
        return {before, settings_};
    }

private:
    mutable std::mutex mutex_;
    AppSettings settings_;
};

// The (path, error text) of a failed start-up reopen; handed out once.
class AutoReopenError {
public:
    void set(std::string path, std::string error) {
        std::lock_guard lock(mutex_);
        value_.emplace(std::move(path), std::move(error));
    }
    std::optional<std::pair<std::string, std::string>> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::optional<std::pair<std::string, std::string>> value_;
};

// What the native menu and title need of the open project and the recent
// list, copied under the project lock and then the recent-projects lock.
struct ProjectView {
    std::optional<std::string> file_path;
    bool dirty = false;
    std::optional<std::string> undo_label;  // "history." key of the undo stack's top
    std::optional<std::string> redo_label;
    std::vector<std::string> recent_paths;
};

struct ExampleMenuEntry {
    std::string name;        // "group folder/file stem", sent back when chosen
    std::string layout_key;  // consecutive equal keys share a submenu
    std::string label;
};
struct ExampleMenuGroup {
    std::string label;
    std::vector<ExampleMenuEntry> entries;
};

// Installed once at start-up; every hook may be empty (nothing to read, or
// nothing to do).
struct AppHooks {
    std::function<ProjectView()> project_view;
    std::function<std::vector<ExampleMenuGroup>(std::uint8_t language)> example_groups;
    // Deletes the current autosave copy; empty while autosave is not set up.
    std::function<void()> remove_current_autosave;
};

}  // namespace ferrovanta
