#pragma once
// The headless host's HTTP side on 127.0.0.1: the embedded page, the page's
// command calls (POST /invoke/<command>), its events as a server-sent event
// stream (GET /events), and what the window would show and do (/shell/...).
// Every request needs the run's token. Asio stays inside http_server.cpp.

#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"

namespace ferrovanta {

class CommandRouter;
class EventHub;
class HeadlessShell;

class HttpServer {
public:
    HttpServer(HeadlessShell& shell, CommandRouter& router, EventHub& hub, std::string token);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1:port (0 picks a free port) and starts accepting.
    Result<std::uint16_t> start(std::uint16_t port);
    // Closes the listener and every connection, and waits for their threads.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ferrovanta
