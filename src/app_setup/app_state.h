#pragma once
// Managed states of the native side that are not the project's: the view
// flags of the View menu and the failed start-up reopen.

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

}  // namespace ferrovanta
