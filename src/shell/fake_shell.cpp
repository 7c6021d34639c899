/*
 * Stands in for a real window by keeping its state in memory and recording requests, so that a
 * caller can read them back or play the user's part. One mutex guards the fields that change after
 * construction, and the read methods return copies taken under it. Handlers, listeners and tasks
 * run with the mutex released, because they may call back into the shell and the mutex isn't
 * recursive. Tasks sent from other threads wait until run_pending is called.
 */
#include "shell/fake_shell.h"

namespace ferrovanta {

FakeShell::FakeShell() : main_thread_(std::this_thread::get_id()) {}

Result<void> FakeShell::emit(std::string_view event, std::optional<std::string> payload_json) {
    if (!is_valid_event_name(event)) return Err("illegal event name");
    {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), payload_json});
    }
    // The payload was copied into the record above, so listeners still get it whole. They are
    // called on the emitting thread.
    dispatch_to_listeners(event, payload_json);
    return {};
}

Result<void> FakeShell::run_on_main(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        // Checked first, so after the loop has ended the main thread is refused too and the task
        // is dropped.
        if (loop_ended_) return Err("the main loop has ended");
        if (std::this_thread::get_id() != main_thread_) {
            pending_.push_back(std::move(task));
            return {};
        }
    }
    // Reached only on the main thread, with the lock released so the task may use the shell.
    task();
    return {};
}

// Needs no lock, as main_thread_ is set in the constructor and not changed afterwards.
bool FakeShell::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

bool FakeShell::main_window_exists() const {
    std::lock_guard lock(mutex_);
    return window_exists_;
}

void FakeShell::set_title(std::string title) {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
    // Counts calls, so setting the same title twice counts as two.
    ++title_changes_;
}

std::string FakeShell::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}

void FakeShell::set_menu(MenuModel menu) {
    std::lock_guard lock(mutex_);
    menu_ = std::move(menu);
}

std::optional<MenuModel> FakeShell::menu() const {
    std::lock_guard lock(mutex_);
    return menu_;
}

bool FakeShell::set_menu_item_label(std::string_view id, std::string label) {
    std::lock_guard lock(mutex_);
    if (!menu_) return false;
    // The pointer leads into menu_, so the edit below happens in place and has to stay under the
    // lock.
    auto* item = find_menu_item(*menu_, id);
    if (!item) return false;
    item->label = std::move(label);
    return true;
}

bool FakeShell::set_menu_item_enabled(std::string_view id, bool enabled) {
    std::lock_guard lock(mutex_);
    if (!menu_) return false;
    auto* item = find_menu_item(*menu_, id);
    if (!item) return false;
    item->enabled = enabled;
    return true;
}

bool FakeShell::set_menu_item_checked(std::string_view id, bool checked) {
    std::lock_guard lock(mutex_);
    if (!menu_) return false;
    auto* item = find_menu_item(*menu_, id);
    if (!item) return false;
    item->checked = checked;
    return true;
}

void FakeShell::show_message_box(MessageBoxRequest request, std::function<void(bool ok)> on_answer) {
    std::lock_guard lock(mutex_);
    // The answer callback is kept, not called: a test fetches it through message_boxes and answers
    // when it likes.
    message_boxes_.push_back({std::move(request), std::move(on_answer)});
}

void FakeShell::show_file_dialog(FileDialogRequest request,
                                 std::function<void(std::optional<std::vector<std::string>>)> on_answer) {
    std::lock_guard lock(mutex_);
    file_dialogs_.push_back({std::move(request), std::move(on_answer)});
}

void FakeShell::open_external(std::string url_or_path) {
    std::lock_guard lock(mutex_);
    opened_.push_back(std::move(url_or_path));
}

void FakeShell::reveal_item_in_dir(std::string path) {
    std::lock_guard lock(mutex_);
    revealed_.push_back(std::move(path));
}

std::optional<WindowMetrics> FakeShell::window_metrics() const {
    std::lock_guard lock(mutex_);
    if (!window_exists_) return std::nullopt;
    return metrics_;
}

bool FakeShell::set_inner_size(double width, double height) {
    std::lock_guard lock(mutex_);
    if (!window_exists_) return false;
    // The size is only noted; window_metrics goes on returning what set_window_metrics gave it.
    inner_size_requests_.emplace_back(width, height);
    return true;
}

void FakeShell::request_close() {
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    // The handler can set prevent_close on this event, so it must run before the state changes
    // below, and without the lock.
    dispatch_window_event(event);
    if (event.prevent_close) return;
    std::lock_guard lock(mutex_);
    window_exists_ = false;
    // An exit code set earlier stays: after request_exit(3), a close leaves 3.
    if (!exit_code_) exit_code_ = 0;
    loop_ended_ = true;
}

void FakeShell::print_page(const std::optional<PrintPaper>& paper) {
    std::lock_guard lock(mutex_);
    ++prints_;
    last_print_paper_ = paper;
}

std::optional<PrintPaper> FakeShell::last_print_paper() const {
    std::lock_guard lock(mutex_);
    return last_print_paper_;
}

Result<void> FakeShell::save_window_state() {
    std::lock_guard lock(mutex_);
    ++window_state_saves_;
    return {};
}

void FakeShell::set_window_metrics(WindowMetrics metrics) {
    std::lock_guard lock(mutex_);
    metrics_ = metrics;
}

void FakeShell::choose_menu_item(const std::string& id) { dispatch_menu_event(id); }

void FakeShell::send_window_event(WindowEvent& event) { dispatch_window_event(event); }

std::vector<std::string> FakeShell::revealed() const {
    std::lock_guard lock(mutex_);
    return revealed_;
}

std::vector<std::pair<double, double>> FakeShell::inner_size_requests() const {
    std::lock_guard lock(mutex_);
    return inner_size_requests_;
}

int FakeShell::prints() const {
    std::lock_guard lock(mutex_);
    return prints_;
}

int FakeShell::window_state_saves() const {
    std::lock_guard lock(mutex_);
    return window_state_saves_;
}

// Ends the loop without a window event, so no handler can hold it back, and the window still
// counts as existing.
void FakeShell::request_exit(int code) {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = code;
    loop_ended_ = true;
}

void FakeShell::run_pending() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the queue first, so tasks queued during the run wait for the next call.
        // The tasks run on the calling thread, even if the loop has ended since they were queued.
        tasks.swap(pending_);
    }
    for (auto& task : tasks) task();
}

void FakeShell::set_main_window_exists(bool exists) {
    std::lock_guard lock(mutex_);
    window_exists_ = exists;
}

void FakeShell::end_main_loop() {
    std::lock_guard lock(mutex_);
    loop_ended_ = true;
}

std::vector<FakeShell::Event> FakeShell::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<FakeShell::Event> FakeShell::events_named(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_) {
        if (e.name == name) out.push_back(e);
    }
    return out;
}

void FakeShell::clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

// The copies carry their callbacks, and answering one doesn't shorten the list, so an index into
// it keeps its meaning.
std::vector<FakeShell::ShownMessageBox> FakeShell::message_boxes() const {
    std::lock_guard lock(mutex_);
    return message_boxes_;
}

std::vector<FakeShell::ShownFileDialog> FakeShell::file_dialogs() const {
    std::lock_guard lock(mutex_);
    return file_dialogs_;
}

std::vector<std::string> FakeShell::opened_externally() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::optional<int> FakeShell::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

int FakeShell::title_changes() const {
    std::lock_guard lock(mutex_);
    return title_changes_;
}

}  // namespace ferrovanta
