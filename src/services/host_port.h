#pragma once
// The host side as the back end sees it: the page's listener and events, the
// window title, the Edit menu's Undo/Redo texts, the recent list and the
// autosave copy. Model code never reaches these: the commands and the project
// install call the port, and refresh_host() applies the title and the menu in
// one place after each main-thread command and each install.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "infra/event_listener.h"

namespace ferrovanta {

// What the title and the Edit menu show of the open project, copied under the
// project lock.
struct HostView {
    std::optional<std::string> file_path;
    bool dirty = false;
    std::optional<std::string> undo_label;  // "history." key of the undo stack's top
    std::optional<std::string> redo_label;

    bool operator==(const HostView&) const = default;
};

enum class MenuRefresh : bool { Items = false, Whole = true };

// Every operation defaults to nothing (a back end without a window: tools,
// tests of the model); the program's host is ShellHost.
class HostPort {
public:
    virtual ~HostPort() = default;

    // The listener an installed project reports to. Default: the do-nothing one.
    virtual std::shared_ptr<EventListener> page_event_listener();
    // A page event that no listener report covers ("project-loaded", ...).
    virtual void emit(std::string_view event, std::optional<std::string> payload_json);

    // Puts `path` first in the recent list and saves the list; the File menu
    // follows at the next refresh.
    virtual void remember_recent(const std::string& path);
    // Empties the recent list and saves it; the menu follows at the next refresh.
    virtual void clear_recent();
    // Deletes the current autosave copy. The caller holds the project lock.
    virtual void remove_current_autosave();

    // The title and the Undo/Redo items after `view`; the whole menu when
    // asked (after an install) or when the recent list changed since the last
    // refresh. Main thread only.
    virtual void refresh(const HostView& view, MenuRefresh menu = MenuRefresh::Items);
};

}  // namespace ferrovanta
