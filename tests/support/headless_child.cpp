/*
 * Starts ferrovanta-headless in a forked child and returns its process id with the first line it
 * prints. The child's standard output goes into a pipe, the parent reads that pipe up to the first
 * newline, and parse_ready_line turns such a line into a port and a token. When the caller passes
 * a ConsolePipes, the parent's pipe ends stay open and belong to the caller from then on.
 */
#include "support/headless_child.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

#include "support/paths.h"

namespace ferrovanta::testing {

HeadlessChild spawn_headless_program(const std::filesystem::path& data_dir, const WebServiceAddresses& web,
                                     const std::filesystem::path& working_dir, ConsolePipes* console) {
    const std::string exe = std::string(FERROVANTA_BINARY_DIR) + "/ferrovanta-headless";
    HeadlessChild child;
    int out[2];
    int in[2] = {-1, -1};
    // Both ends close on exec, but the dup2 copies at 1 and 0 do not inherit that flag, so the
    // program keeps those.
    if (::pipe2(out, O_CLOEXEC) != 0) return child;
    if (console && ::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return child;
    }
    child.pid = ::fork();
    if (child.pid == 0) {
        ::dup2(out[1], 1);
        const int input = console ? in[0] : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(input, 0);
        if (!working_dir.empty() && ::chdir(working_dir.c_str()) != 0) ::_exit(126);
        ::setenv("FERROVANTA_DATA_DIR", data_dir.c_str(), 1);
        ::setenv("FERROVANTA_FEEDBACK_ENDPOINT", web.feedback_endpoint.c_str(), 1);
        ::setenv("FERROVANTA_FEEDBACK_CONTACT", web.feedback_contact.c_str(), 1);
        ::setenv("FERROVANTA_UPDATE_URL", web.update_url.c_str(), 1);
        for (const char* proxy : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
            ::unsetenv(proxy);
        ::execl(exe.c_str(), exe.c_str(), "--port", "0", "--sensor-node-port", "0", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    if (console) ::close(in[0]);
    if (child.pid < 0) {
        ::close(out[0]);
        if (console) ::close(in[1]);
        return child;
    }
    // One byte at a time, so nothing past the newline is taken from what the console's reader gets
    // next. The parent has closed its own writing end, so a child that dies early ends the loop
    // too.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') child.ready_line += c;
    if (console) {
        console->input = in[1];
        console->output = out[0];
    } else {
        ::close(out[0]);
    }
    return child;
}

std::optional<ReadyAddress> parse_ready_line(const std::string& line) {
    constexpr std::string_view prefix = "listening http://127.0.0.1:";
    const auto token_at = line.find(" token=");
    if (!line.starts_with(prefix) || token_at == std::string::npos) return std::nullopt;
    unsigned port = 0;
    const auto parsed = std::from_chars(line.data() + prefix.size(), line.data() + token_at, port);
    // The digits must fill the whole gap before " token=": an empty port, "4711x" and 65536 are
    // refused.
    if (parsed.ec != std::errc() || parsed.ptr != line.data() + token_at || port == 0 || port > 65535)
        return std::nullopt;
    return ReadyAddress{static_cast<std::uint16_t>(port), line.substr(token_at + 7)};
}

}  // namespace ferrovanta::testing
