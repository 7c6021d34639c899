#pragma once
// The desktop window: GTK 3 and WebKitGTK behind the Shell interface. Window
// "main" holds a native menu bar and a web view showing the embedded page under
// app://localhost/. The page calls commands through the script-message handler
// "ferrovanta"; replies and events reach it through window.__ferrovanta. GTK and
// WebKit headers stay inside desktop_shell.cpp.

#include <filesystem>
#include <memory>
#include <string>

#include "shell/shell.h"

namespace ferrovanta {

class CommandRouter;
class Log;

struct DesktopOptions {
    std::filesystem::path data_dir;  // the application-data folder
    CommandRouter* commands = nullptr;  // everything but the "shell:" operations
    std::shared_ptr<Log> log;           // refused calls and failed opens; null: a log of its own
    // Tests only: prints go to this PDF file without the print dialog.
    std::filesystem::path print_to_file;
    // Tests and benchmarks only: appended to the start address ("?test=1"
    // gives the page its test hook).
    std::string start_query;
};

// The page's own origin; only it may call commands.
inline constexpr const char* kAppOrigin = "app://localhost";
inline constexpr const char* kAppStartUri = "app://localhost/index.html";

// gtk_init_check() for the entry file, which stays free of GTK headers.
bool init_desktop_toolkit(int& argc, char**& argv);

// True for a URI of the page's own origin (scheme app, host localhost).
bool is_app_uri(std::string_view uri);

class DesktopShell : public Shell {
public:
    // Call after gtk_init_check() succeeded.
    explicit DesktopShell(DesktopOptions options);
    ~DesktopShell() override;

    // Creates window "main" (with its saved state) and loads the page.
    Result<void> open_window();
    // Runs the GTK main loop until exit; returns the exit code.
    int run();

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

    // For tests: runs `script` in the page and hands back its value as JSON
    // text (or the error), on the main thread.
    void run_javascript(std::string script, std::function<void(Result<std::string>)> done);
    // For tests: loads `html` as if it came from `base_uri`.
    void load_html(std::string html, std::string base_uri);
    // The URI the web view shows now.
    std::string current_uri() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ferrovanta
