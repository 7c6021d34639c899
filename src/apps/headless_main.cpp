// The headless test host: the back end served to a browser or a script on
// 127.0.0.1. Usage: ferrovanta-headless [--port N] [-w WIDTH] [-h HEIGHT]
#include <charconv>
#include <cstdio>
#include <fmt/format.h>
#include <string>
#include <string_view>

#include "app_setup/app_setup.h"
#include "app_setup/startup.h"
#include "hosts/headless/headless_host.h"
#include "shell/app_data.h"

int main(int argc, char** argv) {
    using namespace ferrovanta;
    auto backend = Backend::start();
    if (!backend) return fatal_startup_error(backend.error());

    HeadlessOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            std::string_view value = argv[++i];
            unsigned port = 0;
            auto r = std::from_chars(value.data(), value.data() + value.size(), port);
            if (r.ec != std::errc() || r.ptr != value.data() + value.size() || port > 65535) {
                fmt::print(stderr, "ferrovanta-headless: bad port: {}\n", value);
                return 2;
            }
            options.port = static_cast<std::uint16_t>(port);
        }
    }
    auto data_dir = ensure_application_data_dir();
    if (!data_dir) return fatal_startup_error(data_dir.error());
    options.data_dir = *data_dir;

    HeadlessHost host(options, &(*backend)->router());
    if (auto attached = (*backend)->attach(host.shell()); !attached) return fatal_startup_error(attached.error());
    auto port = host.start();
    if (!port) return fatal_startup_error(port.error());
    const WindowSizeArgs size = parse_window_size_args(argc, argv);
    Shell& shell = host.shell();
    // The hook runs first on the main loop; the ready line follows it, so a
    // client that waits for the line never sees the state before set-up.
    const std::string ready = fmt::format("listening http://127.0.0.1:{} token={}\n", *port, host.token());
    Backend& back_end = **backend;
    (void)shell.run_on_main([&shell, &back_end, size, ready] {
        back_end.setup(shell, size);
        fmt::print("{}", ready);
        std::fflush(stdout);
    });
    const int code = host.run();
    (*backend)->stop_workers();
    end_program(code);
}
