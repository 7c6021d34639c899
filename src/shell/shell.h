#pragma once
// The back end's view of its host: events to the page, the main thread, window
// "main" (title, menu bar), dialogs, managed state and exit. The desktop window,
// the headless test host and the tests' FakeShell implement it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "common/result.h"

namespace ferrovanta {

// The paper a page is printed on: its print-system name, its size with the
// short side first, the orientation and the margin on every side.
struct PrintPaper {
    std::string name;
    double width_mm = 0;
    double height_mm = 0;
    bool landscape = false;
    double margin_mm = 0;
    friend bool operator==(const PrintPaper&, const PrintPaper&) = default;
};

// A toolkit-neutral menu bar: what the hosts render and what tests read back.
struct MenuItem {
    enum class Kind { Normal, Check, Separator, Submenu };

    std::string id;
    std::string label;        // no mnemonics
    std::string accelerator;  // e.g. "Ctrl+Z", "Ctrl+Shift+S"; empty for none
    Kind kind = Kind::Normal;
    bool enabled = true;
    bool checked = false;
    std::vector<MenuItem> children;  // for Kind::Submenu

    bool operator==(const MenuItem&) const = default;
};
using MenuModel = std::vector<MenuItem>;  // the top-level submenus, left to right

// Finds the item (or submenu) with `id` anywhere in the tree; null when absent.
MenuItem* find_menu_item(MenuModel& menu, std::string_view id);
const MenuItem* find_menu_item(const MenuModel& menu, std::string_view id);

struct MessageBoxRequest {
    enum class Icon { Info, Warning, Error };
    enum class Buttons { Ok, OkCancel };

    std::string title;
    std::string text;
    Icon icon = Icon::Info;
    Buttons buttons = Buttons::Ok;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct FileDialogRequest {
    enum class Kind { Open, Save };

    Kind kind = Kind::Open;
    std::string title;
    std::vector<FileFilter> filters;
    std::string default_path;
    bool multiple = false;
};

// What window "main" reports of itself. Sizes and positions in logical pixels.
struct WindowMetrics {
    double scale_factor = 1.0;
    std::optional<double> monitor_scale_factor;  // none when the window is on no monitor
    std::uint32_t inner_width = 0;
    std::uint32_t inner_height = 0;
    std::uint32_t outer_width = 0;
    std::uint32_t outer_height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// A resize, a move or a close request of window "main", given to the window-event
// handler on the main thread. Setting `prevent_close` holds a close back.
struct WindowEvent {
    enum class Kind { Resized, Moved, CloseRequested };

    Kind kind = Kind::Resized;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool prevent_close = false;
};

using EventCallback = std::function<void(const std::optional<std::string>& payload_json)>;

// Event names may hold only ASCII letters, digits and "-", "/", ":", "_".
bool is_valid_event_name(std::string_view name);

// Type-keyed registry of long-lived shared objects ("managed state").
class StateRegistry {
public:
    template <class T>
    void manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        states_[std::type_index(typeid(T))] = std::move(value);
    }

    // Null when T was never registered.
    template <class T>
    std::shared_ptr<T> try_state() const {
        std::lock_guard lock(mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    // A state that was never registered is a programming error: it ends the
    // process with the shell's message.
    template <class T>
    T& state() const {
        auto p = try_state<T>();
        if (!p) missing_state(typeid(T).name());
        return *p;
    }

private:
    [[noreturn]] static void missing_state(const char* type_name);

    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

class Shell {
public:
    virtual ~Shell() = default;

    // Sends a named event with an optional JSON payload to the page and to the
    // host's listeners. Callable from any thread: it only enqueues and never
    // blocks. Fails only for an illegal event name.
    virtual Result<void> emit(std::string_view event, std::optional<std::string> payload_json) = 0;

    // Runs `task` on the main thread, later. Fails once the main loop has ended.
    virtual Result<void> run_on_main(std::function<void()> task) = 0;
    virtual bool on_main_thread() const = 0;

    // Window "main".
    virtual bool main_window_exists() const = 0;
    virtual void set_title(std::string title) = 0;
    virtual std::string title() const = 0;

    // The native menu bar: replaced whole, read back, or changed in place by id.
    // The in-place setters return false when no item has that id.
    virtual void set_menu(MenuModel menu) = 0;
    virtual std::optional<MenuModel> menu() const = 0;
    virtual bool set_menu_item_label(std::string_view id, std::string label) = 0;
    virtual bool set_menu_item_enabled(std::string_view id, bool enabled) = 0;
    virtual bool set_menu_item_checked(std::string_view id, bool checked) = 0;

    // Dialogs never block the caller; the answer arrives on the main thread.
    // A message box answers true for OK; a file dialog answers the chosen paths,
    // or nothing when cancelled.
    virtual void show_message_box(MessageBoxRequest request, std::function<void(bool ok)> on_answer) = 0;
    virtual void show_file_dialog(FileDialogRequest request,
                                  std::function<void(std::optional<std::vector<std::string>>)> on_answer) = 0;

    // Opens a URL or a path with the desktop's default handler.
    virtual void open_external(std::string url_or_path) = 0;
    // Shows the folder that holds `path` in the file manager.
    virtual void reveal_item_in_dir(std::string path) = 0;

    // Window "main": its metrics (none when it does not exist), a new inner size,
    // the user's close request (it goes through the window-event handler as if
    // the user had clicked the close button), and printing its page.
    virtual std::optional<WindowMetrics> window_metrics() const = 0;
    virtual bool set_inner_size(double width, double height) = 0;
    virtual void request_close() = 0;
    // The page's own print, on the given paper (none: the printer's default).
    virtual void print_page(const std::optional<PrintPaper>& paper) = 0;
    // Writes the window-state file (size, position and the four flags).
    virtual Result<void> save_window_state() = 0;

    // Asks the main loop to end; the process then exits with `code`.
    virtual void request_exit(int code) = 0;

    StateRegistry& states() { return states_; }
    const StateRegistry& states() const { return states_; }

    // The one menu-event callback (the chosen item's id) and the one
    // window-event handler; both are called on the main thread. Replacing
    // either is allowed at any time.
    void set_menu_event_handler(std::function<void(const std::string& id)> handler);
    void set_window_event_handler(std::function<void(WindowEvent&)> handler);

    // Listeners in the back end for events sent with emit (the page receives
    // them too). Called on the main thread, in the order of the events.
    std::uint64_t listen(std::string event, EventCallback callback);
    void unlisten(std::uint64_t id);

protected:
    // For the implementations: hand a chosen menu item, a window event or an
    // event to the callbacks above. Nothing is locked while a callback runs.
    void dispatch_menu_event(const std::string& id);
    void dispatch_window_event(WindowEvent& event);
    void dispatch_to_listeners(std::string_view event, const std::optional<std::string>& payload_json);

private:
    StateRegistry states_;
    mutable std::mutex callbacks_mutex_;
    std::shared_ptr<const std::function<void(const std::string&)>> menu_handler_;
    std::shared_ptr<const std::function<void(WindowEvent&)>> window_handler_;
    std::map<std::uint64_t, std::pair<std::string, std::shared_ptr<const EventCallback>>> listeners_;
    std::uint64_t next_listener_id_ = 1;
};

}  // namespace ferrovanta
