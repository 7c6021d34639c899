#pragma once
// The headless test host: the back end with a HeadlessShell, its main loop on
// the thread that calls run(), and the HTTP side on 127.0.0.1.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/result.h"
#include "hosts/headless/event_hub.h"
#include "hosts/headless/headless_shell.h"
#include "hosts/headless/http_server.h"
#include "shell/command_router.h"

namespace ferrovanta {

struct HeadlessOptions {
    std::uint16_t port = 0;          // 0 picks a free one
    std::string token;               // empty: a fresh random token
    std::filesystem::path data_dir;  // the application-data folder
    HttpLimits limits;
};

class HeadlessHost {
public:
    // `commands` answers everything but the "shell:" operations; it may be null.
    HeadlessHost(HeadlessOptions options, CommandRouter* commands);
    ~HeadlessHost();

    // Binds the port. The page can connect once run() is running.
    Result<std::uint16_t> start();
    // Runs the main loop on the calling thread until the program exits; then
    // closes every connection. Returns the exit code.
    int run();

    HeadlessShell& shell() { return shell_; }
    const std::string& token() const { return token_; }
    std::uint16_t port() const { return port_; }

private:
    HeadlessOptions options_;
    std::string token_;
    std::uint16_t port_ = 0;
    EventHub hub_;
    HeadlessShell shell_;
    HostRouter router_;
    std::unique_ptr<HttpServer> server_;
};

// 32 hexadecimal digits from the system's random source.
std::string random_token();

}  // namespace ferrovanta
