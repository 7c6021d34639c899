// The desktop program.
#include <fmt/format.h>

#include "app_setup/app_setup.h"
#include "app_setup/startup.h"
#include "common/allocator.h"
#include "hosts/desktop/desktop_shell.h"
#include "shell/app_data.h"

// GTK and fontconfig keep their caches until the process ends, by design; in a
// sanitizer build that is not a leak worth failing over.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
    using namespace ferrovanta;
    ignore_terminal_signals();
    keep_large_buffers_for_reuse();
    auto backend = Backend::start();
    if (!backend) return fatal_startup_error(backend.error());
    // Read before the toolkit sees the arguments.
    const WindowSizeArgs size = parse_window_size_args(argc, argv);
    if (!init_desktop_toolkit(argc, argv)) return fatal_startup_error("cannot open the display");
    auto data_dir = ensure_application_data_dir();
    if (!data_dir) return fatal_startup_error(data_dir.error());

    DesktopShell shell(DesktopOptions{*data_dir, &(*backend)->router(), (*backend)->shared_log(), {}, {}});
    if (auto attached = (*backend)->attach(shell); !attached) return fatal_startup_error(attached.error());
    if (auto console = (*backend)->start_console(); !console) return fatal_startup_error(console.error());
    if (auto opened = shell.open_window(); !opened) return fatal_startup_error(opened.error());
    (*backend)->setup(shell, size);
    const int code = shell.run();
    (*backend)->stop_workers();
    end_program(code);
}
