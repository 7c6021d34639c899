#pragma once
// The Shell of the headless test host: a main-loop thread instead of a toolkit,
// and a record of what the window would show (title, menu, dialogs) that the
// HTTP side reports and answers. Page events leave through the one FIFO, drained
// on the main thread into the event hub and the back end's listeners.

#include <atomic>
#include <filesystem>
#include <mutex>

#include "hosts/headless/event_hub.h"
#include "shell/event_queue.h"
#include "shell/main_loop.h"
#include "shell/shell.h"

namespace ferrovanta {

class HeadlessShell : public Shell {
public:
    struct Dialog {
        std::uint64_t id = 0;
        std::optional<MessageBoxRequest> message_box;  // else a file dialog
        FileDialogRequest file_dialog;
        bool answered = false;
    };

    HeadlessShell(EventHub& hub, std::filesystem::path data_dir);

    Result<void> emit(std::string_view event, std::optional<std::string> payload_json) override;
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
    void request_close() override;
    void print_page(const std::optional<PrintPaper>& paper) override;
    Result<void> save_window_state() override;
    void request_exit(int code) override;

    // Runs the main loop on the calling thread until exit; returns the code.
    int run();

    // --- what the HTTP side calls, on the main thread ---
    std::vector<Dialog> dialogs() const;
    // The answer as JSON: true/false for a message box; a path, a list of
    // paths or null for a file dialog. Fails for an unknown id, a dialog
    // already answered or an answer of the wrong shape.
    Result<void> answer_dialog(std::uint64_t id, const std::string& answer_json);
    // The user picks a menu item; check items toggle first, as in a real menu.
    Result<void> choose_menu_item(const std::string& id);
    // The user moves or resizes the window; absent values stay as they are.
    void user_moved_window(std::optional<std::uint32_t> width, std::optional<std::uint32_t> height,
                           std::optional<std::int32_t> x, std::optional<std::int32_t> y);
    std::vector<std::string> opened_externally() const;
    int prints() const;

private:
    void deliver_events();

    EventHub& hub_;
    std::filesystem::path data_dir_;
    MainLoop loop_;
    EventQueue queue_;
    std::atomic<int> exit_code_{0};

    mutable std::mutex mutex_;
    std::string title_ = "Ferrovanta";
    std::optional<MenuModel> menu_;
    WindowMetrics metrics_;
    bool window_open_ = true;
    std::uint64_t next_dialog_id_ = 1;
    struct DialogEntry {
        Dialog dialog;
        std::function<void(bool)> on_message_answer;
        std::function<void(std::optional<std::vector<std::string>>)> on_file_answer;
    };
    std::vector<DialogEntry> dialogs_;
    std::vector<std::string> opened_;
    int prints_ = 0;
};

}  // namespace ferrovanta
