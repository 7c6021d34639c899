// Sensor nodes flooding the program's sensor-node server with toggling
// reports: the program keeps answering, and its memory and log stay within
// bounds read from /proc and from the log it reports.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/headless_program.h"
#include "support/temp_dir.h"

namespace ferrovanta::sensor_flood_program_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Returns the resident set in bytes, or 0 when the status file can't be opened or has no VmRSS
// line.
std::size_t resident_bytes(pid_t pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line)) {
        // The kernel reports this field in kB. stoul skips the padding after the colon and stops
        // at the unit, so "VmRSS:  2048 kB" gives 2048 * 1024 = 2097152.
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

// Returns a blocking loopback TCP socket that the caller must close, or -1 if creating or
// connecting it fails.
int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SensorFloodProgram, EightFloodingNodesLeaveTheProgramAnsweringAndBounded) {
    testing::TempDir data;
    testing::HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());
    std::uint16_t port = 0;
    std::uint64_t last_id = 0;
    // The startup log supplies both the listener's port and the id of the newest entry before the
    // flood, the baseline for the count at the end.
    for (const json& entry : program.read("get_log_history")) {
        if (entry["key"] == "log.zeno.listener_started") {
            port = static_cast<std::uint16_t>(std::stoi(entry["params"]["port"].get<std::string>()));
        }
        last_id = entry["id"].get<std::uint64_t>();
    }
    ASSERT_NE(port, 0);
    const std::size_t before = resident_bytes(program.pid());
    ASSERT_GT(before, 0u);

    std::vector<std::thread> nodes;
    for (int i = 0; i < 8; ++i) {
        // i is captured by value because the loop changes it while the threads run; port is shared
        // by reference and no longer written.
        nodes.emplace_back([&, i] {
            const int fd = connect_to(port);
            ASSERT_GE(fd, 0);
            std::string chunk;
            // Each line is 12 bytes, so a chunk is 24000. The last field flips every 16 lines
            // while the middle one runs through 0 to 15, so each index toggles on its next turn:
            // for node 0, n = 1 gives "$0803000100" and n = 17 gives "$0803000101".
            for (int n = 0; n < 2000; ++n) chunk += fmt::format("$0803{:02X}{:02X}{:02X}\n", i, n % 16, n / 16 % 2);
            const auto end = std::chrono::steady_clock::now() + 1500ms;
            while (std::chrono::steady_clock::now() < end) {
                // MSG_NOSIGNAL turns a connection closed by the program into an error return;
                // otherwise SIGPIPE would kill the test process. An error or short send ends this
                // node's flood.
                if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(chunk.size())) break;
            }
            ::close(fd);
        });
    }
    // Commands are answered during the flood.
    int answered = 0;
    // answered goes up only after a 200, since a failed assertion leaves the test before the
    // increment.
    for (auto end = std::chrono::steady_clock::now() + 1500ms; std::chrono::steady_clock::now() < end; ++answered) {
        ASSERT_EQ(program.invoke("is_project_dirty").status, 200);
    }
    // Joining first means every node has stopped sending before the log and memory are measured.
    for (auto& t : nodes) t.join();
    EXPECT_GT(answered, 0);

    const auto history = program.invoke("get_log_history");
    ASSERT_EQ(history.status, 200);
    EXPECT_LT(history.body.size(), 4u * 1024 * 1024);
    // Entries logged since the flood began: each connection's burst and its
    // rate for the flood's length, far below one per change sent.
    const json entries = json::parse(history.body);
    // back() on an empty array is undefined, so this must come first.
    ASSERT_FALSE(entries.empty());
    // Allows 1000 ids per node, 8000 in total, counted from the baseline so that startup entries
    // don't matter.
    EXPECT_LT(entries.back()["id"].get<std::uint64_t>() - last_id, 8 * 1000u);
    EXPECT_LT(resident_bytes(program.pid()), before + 256u * 1024 * 1024);
}

}  // namespace
}  // namespace ferrovanta::sensor_flood_program_test
