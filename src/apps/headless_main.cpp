// The headless test host: the back end served to a browser or a script on
// 127.0.0.1. Usage: ferrovanta-headless [--port N] [--sensor-node-port N]
// [-w WIDTH] [-h HEIGHT]; a port of 0 is one the system picks.
#include <charconv>
#include <cstdio>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>

#include "app_setup/app_setup.h"
#include "app_setup/startup.h"
#include "common/allocator.h"
#include "hosts/headless/headless_host.h"
#include "shell/app_data.h"

namespace {

// A port number, or none (after saying why) when `value` is not one.
std::optional<std::uint16_t> port_argument(std::string_view option, std::string_view value) {
    unsigned port = 0;
    auto r = std::from_chars(value.data(), value.data() + value.size(), port);
    if (r.ec != std::errc() || r.ptr != value.data() + value.size() || port > 65535) {
        fmt::print(stderr, "ferrovanta-headless: bad {}: {}\n", option, value);
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ferrovanta;
    ignore_terminal_signals();
    keep_large_buffers_for_reuse();
    HeadlessOptions options;
    BackendOptions backend_options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if ((arg == "--port" || arg == "--sensor-node-port") && i + 1 < argc) {
            const auto port = port_argument(arg == "--port" ? "port" : "sensor-node port", argv[++i]);
            if (!port) return 2;
            (arg == "--port" ? options.port : backend_options.sensor_node_port) = *port;
        }
    }
    auto backend = Backend::start(backend_options);
    if (!backend) return fatal_startup_error(backend.error());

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
    // client that waits for the line never sees the state before set-up. The
    // console starts after the line, so its first prompt never precedes it.
    const std::string ready = fmt::format("listening http://127.0.0.1:{} token={}\n", *port, host.token());
    Backend& back_end = **backend;
    (void)shell.run_on_main([&shell, &back_end, size, ready] {
        back_end.setup(shell, size);
        fmt::print("{}", ready);
        std::fflush(stdout);
        if (auto console = back_end.start_console(); !console) end_program(fatal_startup_error(console.error()));
    });
    const int code = host.run();
    (*backend)->stop_workers();
    end_program(code);
}
