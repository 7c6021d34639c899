/*
 * Wires the hub, shell, router and HTTP server together around one token; start() binds the port,
 * then run() blocks in the shell's main loop and stops the server when it ends.
 */
#include "hosts/headless/headless_host.h"

#include <sys/random.h>

#include <array>

#include "hosts/headless/http_server.h"

namespace ferrovanta {

std::string random_token() {
    std::array<unsigned char, 16> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    // High half first: byte 0xA7 becomes "a7", so 16 bytes give 32 digits.
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

HeadlessHost::HeadlessHost(HeadlessOptions options, CommandRouter* commands)
    : options_(std::move(options)),
      token_(options_.token.empty() ? random_token() : options_.token),
      shell_(hub_, options_.data_dir),
      router_(shell_, commands) {}

// The server was handed the shell, router and hub, so it stops before they are destroyed.
HeadlessHost::~HeadlessHost() {
    if (server_) server_->stop();
}

Result<std::uint16_t> HeadlessHost::start() {
    server_ = std::make_unique<HttpServer>(shell_, router_, hub_, token_, options_.limits);
    auto port = server_->start(options_.port);
    if (port) port_ = *port;
    return port;
}

int HeadlessHost::run() {
    int code = shell_.run();
    if (server_) server_->stop();
    return code;
}

}  // namespace ferrovanta
