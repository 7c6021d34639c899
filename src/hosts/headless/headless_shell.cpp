/*
 * Plays the application window without a display: size, title, menu, dialogs and opened paths are
 * plain values behind one mutex, and extra methods let a caller act as the user. Events from
 * emit() wait in a queue until deliver_events() runs on the main loop and passes them to the
 * listeners, then to the hub. Handlers and dialog answers are called with the mutex released, so
 * they can call back into the shell. run() blocks until request_exit() ends the loop.
 */
#include "hosts/headless/headless_shell.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "json/nlohmann_bridge.h"
#include "shell/window_state.h"

namespace ferrovanta {

using nlohmann::json;

// The queue's callback only posts deliver_events() to the loop, so listeners run there and not
// inside emit(). The window starts at 1600 x 1000 and then takes the size and position saved under
// "main"; if the state file cannot be read or has no such entry, the defaults stay. No frame is
// modelled, so the outer size equals the inner one.
HeadlessShell::HeadlessShell(EventHub& hub, std::filesystem::path data_dir)
    : hub_(hub), data_dir_(std::move(data_dir)), queue_([this] { (void)loop_.post([this] { deliver_events(); }); }) {
    metrics_.inner_width = 1600;
    metrics_.inner_height = 1000;
    metrics_.outer_width = 1600;
    metrics_.outer_height = 1000;
    metrics_.monitor_scale_factor = 1.0;
    auto saved = read_window_state_file(data_dir_ / kWindowStateFileName);
    if (saved) {
        if (auto it = saved->find("main"); it != saved->end()) {
            metrics_.inner_width = metrics_.outer_width = it->second.width;
            metrics_.inner_height = metrics_.outer_height = it->second.height;
            metrics_.x = it->second.x;
            metrics_.y = it->second.y;
        }
    }
}

Result<void> HeadlessShell::emit(std::string_view event, std::optional<std::string> payload_json) {
    return queue_.push(event, std::move(payload_json));
}

void HeadlessShell::deliver_events() {
    // Published together: the event stream then sends what was queued at one
    // moment as one message.
    std::vector<PageEvent> drained;
    // Listeners come first because the next step moves the name and payload out of the event. If
    // nothing was queued, the hub gets an empty list and does nothing.
    queue_.drain([&](PageEvent& e) {
        dispatch_to_listeners(e.name, e.payload_json);
        drained.push_back(std::move(e));
    });
    hub_.publish_all(std::move(drained));
}

Result<void> HeadlessShell::run_on_main(std::function<void()> task) { return loop_.post(std::move(task)); }

bool HeadlessShell::on_main_thread() const { return loop_.on_loop_thread(); }

int HeadlessShell::run() {
    loop_.run();
    // request_exit() stores the code before it quits the loop, so the value is in place here.
    return exit_code_.load();
}

bool HeadlessShell::main_window_exists() const {
    std::lock_guard lock(mutex_);
    return window_open_;
}

void HeadlessShell::set_title(std::string title) {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
}

std::string HeadlessShell::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}

void HeadlessShell::set_menu(MenuModel menu) {
    std::lock_guard lock(mutex_);
    menu_ = std::move(menu);
}

std::optional<MenuModel> HeadlessShell::menu() const {
    std::lock_guard lock(mutex_);
    return menu_;
}

// The pointer leads into the stored menu and holds only under the lock, since set_menu() replaces
// the whole model. False means that no menu is set or no item has the id; the two setters below
// work the same way.
bool HeadlessShell::set_menu_item_label(std::string_view id, std::string label) {
    std::lock_guard lock(mutex_);
    MenuItem* item = menu_ ? find_menu_item(*menu_, id) : nullptr;
    if (!item) return false;
    item->label = std::move(label);
    return true;
}

bool HeadlessShell::set_menu_item_enabled(std::string_view id, bool enabled) {
    std::lock_guard lock(mutex_);
    MenuItem* item = menu_ ? find_menu_item(*menu_, id) : nullptr;
    if (!item) return false;
    item->enabled = enabled;
    return true;
}

// Sets the mark directly and sends no menu event, unlike choose_menu_item().
bool HeadlessShell::set_menu_item_checked(std::string_view id, bool checked) {
    std::lock_guard lock(mutex_);
    MenuItem* item = menu_ ? find_menu_item(*menu_, id) : nullptr;
    if (!item) return false;
    item->checked = checked;
    return true;
}

// Returns at once: the request and its callback wait in the list until answer_dialog() names the
// id. File dialogs draw from the same counter, so an id alone identifies a dialog of either kind.
void HeadlessShell::show_message_box(MessageBoxRequest request, std::function<void(bool ok)> on_answer) {
    std::lock_guard lock(mutex_);
    DialogEntry entry;
    entry.dialog.id = next_dialog_id_++;
    entry.dialog.message_box = std::move(request);
    entry.on_message_answer = std::move(on_answer);
    dialogs_.push_back(std::move(entry));
}

void HeadlessShell::show_file_dialog(FileDialogRequest request,
                                     std::function<void(std::optional<std::vector<std::string>>)> on_answer) {
    std::lock_guard lock(mutex_);
    DialogEntry entry;
    entry.dialog.id = next_dialog_id_++;
    entry.dialog.file_dialog = std::move(request);
    entry.on_file_answer = std::move(on_answer);
    dialogs_.push_back(std::move(entry));
}

void HeadlessShell::open_external(std::string url_or_path) {
    std::lock_guard lock(mutex_);
    opened_.push_back(std::move(url_or_path));
}

void HeadlessShell::reveal_item_in_dir(std::string path) {
    std::lock_guard lock(mutex_);
    // Records the folder, not the item: "/a/b/map.json" adds "/a/b" to the list that
    // open_external() also fills.
    opened_.push_back(std::filesystem::path(path).parent_path().string());
}

std::optional<WindowMetrics> HeadlessShell::window_metrics() const {
    std::lock_guard lock(mutex_);
    if (!window_open_) return std::nullopt;
    return metrics_;
}

bool HeadlessShell::set_inner_size(double width, double height) {
    // NaN, infinity and anything outside 1 to 100000 is refused before rounding, which keeps the
    // conversion to 32 bits in range. 800.5 becomes 801.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > 1e5 || height > 1e5)
        return false;
    {
        // An early answer for the caller only. The window can still close before the posted task
        // runs, so user_moved_window() checks again; true therefore means that the resize was
        // queued.
        std::lock_guard lock(mutex_);
        if (!window_open_) return false;
    }
    auto w = static_cast<std::uint32_t>(std::lround(width));
    auto h = static_cast<std::uint32_t>(std::lround(height));
    // The resize reaches the window-event handler later, from the main loop, as
    // a real window's configure notification would.
    return run_on_main([this, w, h] { user_moved_window(w, h, std::nullopt, std::nullopt); }).has_value();
}

// The whole sequence runs as one task on the main loop. A handler can keep the window open by
// setting prevent_close; otherwise the window is marked closed and the program exits with code 0.
// A second request that finds the window closed does nothing.
void HeadlessShell::request_close() {
    (void)run_on_main([this] {
        {
            std::lock_guard lock(mutex_);
            if (!window_open_) return;
        }
        WindowEvent event;
        event.kind = WindowEvent::Kind::CloseRequested;
        dispatch_window_event(event);
        if (event.prevent_close) return;
        {
            std::lock_guard lock(mutex_);
            window_open_ = false;
        }
        request_exit(0);
    });
}

// Nothing prints here: the test host counts the requests.
void HeadlessShell::print_page(const std::optional<PrintPaper>&) {
    std::lock_guard lock(mutex_);
    ++prints_;
}

// The values are copied under the lock and the file is written after its release, so slow storage
// does not hold up other callers. The constructor reads the same "main" entry back at the next
// start.
Result<void> HeadlessShell::save_window_state() {
    WindowState state;
    {
        std::lock_guard lock(mutex_);
        state.width = metrics_.inner_width;
        state.height = metrics_.inner_height;
        state.x = metrics_.x;
        state.y = metrics_.y;
        state.prev_x = metrics_.x;
        state.prev_y = metrics_.y;
        state.visible = window_open_;
    }
    return write_window_state_file(data_dir_ / kWindowStateFileName, {{"main", state}});
}

void HeadlessShell::request_exit(int code) {
    // The code is stored before the loop is told to quit, because run() returns it right after.
    // Stopping the hub wakes the clients blocked in wait_from(), which then return with nothing.
    exit_code_ = code;
    hub_.stop();
    loop_.quit();
}

// Copies the descriptions without their callbacks. Answered dialogs stay in the list, marked as
// answered.
std::vector<HeadlessShell::Dialog> HeadlessShell::dialogs() const {
    std::lock_guard lock(mutex_);
    std::vector<Dialog> out;
    for (const auto& d : dialogs_) out.push_back(d.dialog);
    return out;
}

// Every refusal returns before the dialog is marked, so after an unsuitable answer it is still
// open and can be answered again.
Result<void> HeadlessShell::answer_dialog(std::uint64_t id, const std::string& answer_json) {
    auto parsed = parse_json_nlohmann(answer_json);
    if (!parsed) return Err("the answer is not JSON: " + parsed.error());
    const json& answer = *parsed;
    std::function<void()> deliver;
    {
        std::lock_guard lock(mutex_);
        DialogEntry* entry = nullptr;
        for (auto& d : dialogs_) {
            if (d.dialog.id == id) entry = &d;
        }
        if (!entry) return Err("no dialog has that id");
        if (entry->dialog.answered) return Err("the dialog was already answered");
        if (entry->dialog.message_box) {
            bool ok;
            if (answer.is_boolean()) ok = answer.get<bool>();
            else if (answer.is_null()) ok = false;
            else if (answer == "ok" || answer == "cancel") ok = answer == "ok";
            else return Err("a message box takes true, false, \"ok\", \"cancel\" or null");
            // The callback is copied so that the call needs neither the entry nor the lock.
            deliver = [cb = entry->on_message_answer, ok] { cb(ok); };
        } else {
            // No value means cancelled. "a" becomes a list of one, ["a", "b"] needs a dialog that
            // allows several, and [] counts as cancelled just like null.
            std::optional<std::vector<std::string>> paths;
            if (answer.is_string()) {
                paths = std::vector<std::string>{answer.get<std::string>()};
            } else if (answer.is_array()) {
                paths.emplace();
                for (const auto& p : answer) {
                    if (!p.is_string()) return Err("paths must be strings");
                    paths->push_back(p.get<std::string>());
                }
                if (paths->size() > 1 && !entry->dialog.file_dialog.multiple)
                    return Err("this dialog takes a single path");
                if (paths->empty()) paths.reset();
            } else if (!answer.is_null()) {
                return Err("a file dialog takes a path, a list of paths or null");
            }
            deliver = [cb = entry->on_file_answer, paths] { cb(paths); };
        }
        // Marked under the same lock as the check above, so two answers arriving together cannot
        // both reach the callback.
        entry->dialog.answered = true;
    }
    deliver();  // outside the lock: the answer may open the next dialog
    return {};
}

// Acts as a user's click: only an enabled item that is neither a submenu nor a separator can be
// chosen.
Result<void> HeadlessShell::choose_menu_item(const std::string& id) {
    {
        std::lock_guard lock(mutex_);
        MenuItem* item = menu_ ? find_menu_item(*menu_, id) : nullptr;
        if (!item || item->kind == MenuItem::Kind::Submenu || item->kind == MenuItem::Kind::Separator)
            return Err("no menu item has that id");
        if (!item->enabled) return Err("the menu item is disabled");
        // The mark flips before the event goes out, so a handler that reads menu() sees the new
        // state.
        if (item->kind == MenuItem::Kind::Check) item->checked = !item->checked;
    }
    dispatch_menu_event(id);
    return {};
}

// Omitted values keep what the window has. An event goes out only for a real change: on a 1600 x
// 1000 window at x 0, width 1600 alone sends nothing, while height 900 with x 5 sends Resized and
// then Moved.
void HeadlessShell::user_moved_window(std::optional<std::uint32_t> width, std::optional<std::uint32_t> height,
                                      std::optional<std::int32_t> x, std::optional<std::int32_t> y) {
    bool resized = false, moved = false;
    WindowEvent event;
    {
        std::lock_guard lock(mutex_);
        if (!window_open_) return;
        if (width && *width != metrics_.inner_width) metrics_.inner_width = metrics_.outer_width = *width, resized = true;
        if (height && *height != metrics_.inner_height)
            metrics_.inner_height = metrics_.outer_height = *height, resized = true;
        if (x && *x != metrics_.x) metrics_.x = *x, moved = true;
        if (y && *y != metrics_.y) metrics_.y = *y, moved = true;
        // Filled with the complete size and position under the lock, so a Moved event also carries
        // the current size and the handlers run without the lock.
        event.width = metrics_.inner_width;
        event.height = metrics_.inner_height;
        event.x = metrics_.x;
        event.y = metrics_.y;
    }
    if (resized) {
        event.kind = WindowEvent::Kind::Resized;
        dispatch_window_event(event);
    }
    if (moved) {
        event.kind = WindowEvent::Kind::Moved;
        dispatch_window_event(event);
    }
}

// Holds what open_external() was given and the folders from reveal_item_in_dir(), in the order of
// the calls.
std::vector<std::string> HeadlessShell::opened_externally() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

int HeadlessShell::prints() const {
    std::lock_guard lock(mutex_);
    return prints_;
}

}  // namespace ferrovanta
