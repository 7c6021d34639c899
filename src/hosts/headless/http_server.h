#pragma once
// The headless host's HTTP side on 127.0.0.1: the embedded page, the page's
// command calls (POST /invoke/<command>, or several at once as POST /invoke),
// its events as a server-sent event stream (GET /events), and what the window
// would show and do (/shell/...).
// Every request needs the run's token. Asio stays inside http_server.cpp.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"

namespace ferrovanta {

class CommandRouter;
class EventHub;
class HeadlessShell;

// What one client can make the server hold. The defaults fit the page with
// room to spare; tests shrink them to see them hold.
struct HttpLimits {
    // A request's line and headers; a browser sends a few kilobytes.
    std::size_t max_header_bytes = 64 * 1024;
    // A command's arguments. The largest the page sends is a terrain patch of
    // the whole grid: 1,000,000 heights and flags, about 4 MB as Base64.
    std::size_t max_body_bytes = 16u * 1024 * 1024;
    // Open connections at once: a browser keeps about six per host plus the
    // event stream; scripts and tests run a few dozen in parallel. When that
    // many are open, a new one closes the oldest that has not yet made a
    // request with the token; only when all have is it refused with 503.
    std::size_t max_connections = 128;
    // How long a request's line and headers may take to arrive, from the
    // connection's start for its first request and from a request's first
    // byte for the later ones. A browser sends them in one piece.
    std::chrono::milliseconds head_timeout{10000};
    // How long a connection may send nothing while a request is awaited or
    // arriving, and how long a client may take no bytes of a reply or of the
    // event stream before it is dropped (a browser reconnects the stream and
    // its Last-Event-ID shows what it missed).
    std::chrono::milliseconds idle_timeout{60000};
};

class HttpServer {
public:
    HttpServer(HeadlessShell& shell, CommandRouter& router, EventHub& hub, std::string token,
               HttpLimits limits = {});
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
