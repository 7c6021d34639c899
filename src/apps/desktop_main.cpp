// The desktop program.
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

#include "app_setup/app_setup.h"
#include "hosts/desktop/desktop_shell.h"
#include "logger/logger.h"
#include "shell/app_data.h"

// GTK and fontconfig keep their caches until the process ends, by design; in a
// sanitizer build that is not a leak worth failing over.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
    using namespace ferrovanta;
    log_message(Severity::Info, "Application starting...", "Main");
    // Read before the toolkit sees the arguments.
    const WindowSizeArgs size = parse_window_size_args(argc, argv);
    if (!init_desktop_toolkit(argc, argv)) {
        fmt::print(stderr, "ferrovanta: cannot open the display\n");
        return 101;
    }
    auto data_dir = ensure_application_data_dir();
    if (!data_dir) {
        fmt::print(stderr, "ferrovanta: {}\n", data_dir.error());
        return 101;
    }
    DesktopShell shell(DesktopOptions{*data_dir, nullptr});
    register_entry_states(shell);
    install_window_event_handler(shell);
    if (auto opened = shell.open_window(); !opened) {
        fmt::print(stderr, "ferrovanta: {}\n", opened.error());
        return 101;
    }
    setup_app(shell, size);
    int code = shell.run();
    set_log_shell(nullptr);
    // Worker threads may still run: end without destroying what they use.
    std::fflush(nullptr);
    std::_Exit(code);
}
