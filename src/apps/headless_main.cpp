// The headless test host: the back end served to a browser or a script on
// 127.0.0.1. Usage: ferrovanta-headless [--port N] [-w WIDTH] [-h HEIGHT]
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <string_view>

#include "app_setup/app_setup.h"
#include "commands/commands.h"
#include "commands/dispatcher.h"
#include "hosts/headless/headless_host.h"
#include "logger/logger.h"
#include "shell/app_data.h"
#include "shell/task_runtime.h"

namespace {

// The host is made before the dispatcher, which needs the host's shell.
class LateRouter : public ferrovanta::CommandRouter {
public:
    ferrovanta::CommandRouter* target = nullptr;
    bool invoke(std::string_view name, std::string args_json, ferrovanta::Responder respond) override {
        return target && target->invoke(name, std::move(args_json), std::move(respond));
    }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace ferrovanta;
    log_message(Severity::Info, "Application starting...", "Main");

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
    if (!data_dir) {
        fmt::print(stderr, "ferrovanta-headless: {}\n", data_dir.error());
        return 101;
    }
    options.data_dir = *data_dir;

    LateRouter router;
    HeadlessHost host(options, &router);
    TaskRuntime runtime;
    CommandDispatcher dispatcher(host.shell(), runtime);
    register_page_commands(dispatcher);
    router.target = &dispatcher;
    auto port = host.start();
    if (!port) {
        fmt::print(stderr, "ferrovanta-headless: {}\n", port.error());
        return 101;
    }
    const WindowSizeArgs size = parse_window_size_args(argc, argv);
    Shell& shell = host.shell();
    register_entry_states(shell);
    install_window_event_handler(shell);
    // The hook runs first on the main loop, before any request is served.
    (void)shell.run_on_main([&shell, size] { setup_app(shell, size); });
    fmt::print("listening http://127.0.0.1:{} token={}\n", *port, host.token());
    std::fflush(stdout);
    int code = host.run();
    set_log_shell(nullptr);
    // Worker threads may still run: end without destroying what they use.
    std::fflush(nullptr);
    std::_Exit(code);
}
