#pragma once
// The page listening as in the headless host: the shell's main loop runs on a
// thread of its own and hands each event's text to the event hub, which the
// page's stream reads. Install `shell`'s page listener (services.host()
// .page_event_listener(), or make_shell_event_listener(shell)) in the project.
// Header only: the benchmarks that use it link the headless host's library.

#include <filesystem>
#include <thread>

#include "hosts/headless/event_hub.h"
#include "hosts/headless/headless_shell.h"

namespace ferrovanta::bench {

struct PageHost {
    EventHub hub;
    HeadlessShell shell{hub, std::filesystem::temp_directory_path() / "ferrovanta-bench-page"};
    std::thread main{[this] { shell.run(); }};

    ~PageHost() {
        shell.request_exit(0);
        main.join();
    }
};

}  // namespace ferrovanta::bench
