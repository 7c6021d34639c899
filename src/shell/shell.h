#pragma once
// The back end's view of its host: events to the page, the main thread, window
// "main" (title, menu bar), dialogs, managed state and exit. The desktop window,
// the headless test host and the tests' FakeShell implement it.

#include <functional>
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

    // Asks the main loop to end; the process then exits with `code`.
    virtual void request_exit(int code) = 0;

    StateRegistry& states() { return states_; }
    const StateRegistry& states() const { return states_; }

private:
    StateRegistry states_;
};

}  // namespace ferrovanta
