#pragma once
// A Shell that records what it is asked to show, for unit tests and tools.

#include <mutex>
#include <thread>

#include "shell/shell.h"

namespace ferrovanta {

class FakeShell : public Shell {
public:
    struct Event {
        std::string name;
        std::optional<std::string> payload;
    };
    struct ShownMessageBox {
        MessageBoxRequest request;
        std::function<void(bool)> on_answer;
    };
    struct ShownFileDialog {
        FileDialogRequest request;
        std::function<void(std::optional<std::vector<std::string>>)> on_answer;
    };

    FakeShell();

    Result<void> emit(std::string_view event, std::optional<std::string> payload_json) override;
    // Runs the task at once when called on the main thread (the thread that made
    // the shell), otherwise queues it for run_pending().
    Result<void> run_on_main(std::function<void()> task) override;
    bool on_main_thread() const override;

    bool main_window_exists() const override;
    void set_title(std::string title) override;
    std::string title() const override;

    void set_menu(MenuModel menu) override;
    std::optional<MenuModel> menu() const override;
    bool set_menu_item_label(std::string_view id, std::string label) override;
    bool set_menu_item_enabled(std::string_view id, bool enabled) override;
    bool set_menu_item_checked(std::string_view id, bool checked) override;

    void show_message_box(MessageBoxRequest request, std::function<void(bool ok)> on_answer) override;
    void show_file_dialog(FileDialogRequest request,
                          std::function<void(std::optional<std::vector<std::string>>)> on_answer) override;
    void open_external(std::string url_or_path) override;
    void reveal_item_in_dir(std::string path) override;
    std::optional<WindowMetrics> window_metrics() const override;
    bool set_inner_size(double width, double height) override;
    // Goes through the window-event handler; a close that is not held back
    // closes the window and ends the loop with code 0.
    void request_close() override;
    void print_page(const std::optional<PrintPaper>& paper) override;
    Result<void> save_window_state() override;
    void request_exit(int code) override;

    // Test controls and observations.
    void run_pending();
    void set_main_window_exists(bool exists);
    void set_window_metrics(WindowMetrics metrics);
    void choose_menu_item(const std::string& id);  // as the user would
    void send_window_event(WindowEvent& event);
    std::vector<std::string> revealed() const;
    std::vector<std::pair<double, double>> inner_size_requests() const;
    int prints() const;
    std::optional<PrintPaper> last_print_paper() const;
    int window_state_saves() const;
    void end_main_loop();  // later run_on_main calls fail
    std::vector<Event> events() const;
    std::vector<Event> events_named(std::string_view name) const;
    void clear_events();
    std::vector<ShownMessageBox> message_boxes() const;
    std::vector<ShownFileDialog> file_dialogs() const;
    std::vector<std::string> opened_externally() const;
    std::optional<int> exit_code() const;
    int title_changes() const;

private:
    mutable std::mutex mutex_;
    std::thread::id main_thread_;
    std::vector<Event> events_;
    std::vector<std::function<void()>> pending_;
    std::string title_;
    int title_changes_ = 0;
    std::optional<MenuModel> menu_;
    std::vector<ShownMessageBox> message_boxes_;
    std::vector<ShownFileDialog> file_dialogs_;
    std::vector<std::string> opened_;
    std::vector<std::string> revealed_;
    WindowMetrics metrics_;
    std::vector<std::pair<double, double>> inner_size_requests_;
    int prints_ = 0;
    std::optional<PrintPaper> last_print_paper_;
    int window_state_saves_ = 0;
    std::optional<int> exit_code_;
    bool window_exists_ = true;
    bool loop_ended_ = false;
};

}  // namespace ferrovanta
