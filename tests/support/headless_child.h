#pragma once
// ferrovanta-headless run as a child process on a port of its own choosing,
// with its own data folder, up to the ready line it prints.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ferrovanta::testing {

struct HeadlessChild {
    pid_t pid = -1;          // -1 when the process could not be started
    std::string ready_line;  // the first line on its standard output, without the newline
};

// The program's console as a test drives it: the writing end of its
// standard input and the reading end of its standard output (past the ready
// line). Without them the child reads its console from /dev/null, so a test
// run from a terminal never hands the terminal over.
struct ConsolePipes {
    int input = -1;
    int output = -1;
};

// The addresses of the maker's web service the child is given. A test never
// reaches beyond 127.0.0.1: by default nothing listens at these addresses.
struct WebServiceAddresses {
    std::string feedback_endpoint = "http://127.0.0.1:9/api/feedback.php";
    std::string feedback_contact = "support@example.invalid";
    std::string update_url = "http://127.0.0.1:9/latest.json";
};

// Returns once the child has printed its first line (or ended without one).
// The child runs without any proxy setting, in `working_dir` when one is
// given (else in the test's own working folder).
HeadlessChild spawn_headless_program(const std::filesystem::path& data_dir,
                                     const WebServiceAddresses& web = {},
                                     const std::filesystem::path& working_dir = {},
                                     ConsolePipes* console = nullptr);

struct ReadyAddress {
    std::uint16_t port = 0;
    std::string token;
};

// "listening http://127.0.0.1:<port> token=<token>"; none for any other line.
std::optional<ReadyAddress> parse_ready_line(const std::string& line);

}  // namespace ferrovanta::testing
