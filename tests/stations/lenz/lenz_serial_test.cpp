// The Lenz serial port: only terminals open, for one user at a time, and a
// restart hands the port from the old station to the new one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>

#include "logger/logger.h"
#include "services/neighbours.h"
#include "project/project.h"
#include "stations/lenz/lenz_station.h"
#include "stations/lenz/lenz_transport.h"
#include "support/files.h"
#include "stations/lenz/lenz_peer.h"
#include "support/temp_dir.h"

namespace ferrovanta::lenz_serial_test {
namespace {

using namespace std::chrono_literals;
using lenz::LenzPeer;
using testing::TempDir;

// Each entry of the table goes through open_lenz_serial, and the exact error text tells a path
// that exists but is no terminal from one that does not exist. The regular file and the pipe are
// looked at again afterwards.
TEST(LenzSerial, RefusesAnythingButATerminalWithoutTouchingIt) {
    TempDir dir;
    const auto file = dir / "project.fvx";
    const std::string content = "{\"mode\":\"Normal\"}\n";
    testing::write_file(file, content);
    const auto pipe = dir / "pipe";
    // Nothing ever opens the other end of this pipe, so a plain blocking open for reading would
    // hang the test here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto socket_path = dir / "socket";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path too long for sun_path would be cut here, and the socket would appear under another
    // name than the one its case below opens.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto link = dir / "link";
    std::filesystem::create_symlink(file, link);

    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {file.string(), "not a serial port"},
        {link.string(), "not a serial port"},
        {dir.path().string(), "not a serial port"},
        {pipe.string(), "not a serial port"},
        {socket_path.string(), "not a serial port"},
        // A bare name is looked up in /dev: a device, but no terminal.
        {"null", "not a serial port"},
        {"", "not a serial port"},
        {(dir / "absent").string(), "No such file or directory"},
        {"COM3", "No such file or directory"},
    };
    // "COM3" is a bare name like "null", so it too is looked up in /dev, where it is missing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = lenz::open_lenz_serial(c.name);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), c.expected);
    }
    ::close(sock);
    // Comparing the whole content would show both a truncating open and a stray written byte.
    EXPECT_EQ(testing::read_file(file), content);
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

TEST(LenzSerial, OneUserAtATime) {
    LenzPeer peer;
    ASSERT_TRUE(peer.ok());
    auto first = lenz::open_lenz_serial(peer.path());
    ASSERT_TRUE(first) << first.error();
    auto second = lenz::open_lenz_serial(peer.path());
    ASSERT_FALSE(second);
    EXPECT_FALSE(second.error().empty());

    // The bytes pass raw both ways.
    const std::vector<std::uint8_t> all = {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x7F, 0xFF, 0xFE, 0x03};
    ASSERT_TRUE((*first)->write_all(all));
    // A terminal left in its default line mode would translate, act on or swallow several of these
    // values, such as 0x0D, 0x11, 0x13 and 0x03.
    peer.send(all);
    std::vector<std::uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + 20s;
    // One read may bring only part of the nine bytes, so the pieces are gathered until all are
    // there or 20 s are over. A timed-out read just means another try; an error of another kind
    // fails the test.
    while (got.size() < all.size() && std::chrono::steady_clock::now() < end) {
        std::uint8_t buffer[64];
        auto n = (*first)->read(buffer);
        if (n) got.insert(got.end(), buffer, buffer + *n);
        else EXPECT_EQ(n.error().kind, lenz::ReadError::Kind::TimedOut);
    }
    EXPECT_EQ(got, all);

    // Destroying the first transport has to give up its hold on the port, or the third open would
    // be refused like the second.
    first->reset();
    auto again = lenz::open_lenz_serial(peer.path());
    EXPECT_TRUE(again) << again.error();
}

TEST(LenzSerial, AWriteThatStallsFailsInsteadOfHanging) {
    // A terminal whose other side never reads, as a hung adapter.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    // The terminal side cannot be opened before the master is unlocked, so this comes ahead of
    // open_lenz_serial.
    ASSERT_EQ(::unlockpt(master), 0);
    char name[128] = {};
    ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
    auto port = lenz::open_lenz_serial(name);
    ASSERT_TRUE(port) << port.error();
    // 1 << 20 is 1,048,576 bytes, far more than the kernel buffers for a pseudo-terminal, so the
    // write must stall partway.
    const std::vector<std::uint8_t> lots(1 << 20, 0x55);
    auto written = (*port)->write_all(lots);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "the port took no bytes for 100 ms");
    port->reset();
    ::close(master);
}

class LenzNeighbours : public ProjectNeighbours {
public:
    LenzNeighbours() {
        kinds_.add(StationKind::Lenz, lenz::lenz_station_builder());
        // The first time is the period at which a failed opening is tried again, the second the
        // silence after which the station counts as offline.
        kinds_.set_timing({50ms, 3000ms});
    }
    const StationKinds& station_kinds() override { return kinds_; }

private:
    StationKinds kinds_;
};

// Rounds two and three replace a station that is still running and holds the port.
TEST(LenzSerial, ARestartHandsThePortToTheNewStation) {
    LenzPeer peer;
    ASSERT_TRUE(peer.ok());
    LenzNeighbours neighbours;
    Project project = create_default_project();
    project.mode = ExecutionMode::Normal;
    project.hardware.command_stations = {{"lenz", LenzStation{peer.path(), std::nullopt}}};
    for (std::size_t round = 1; round <= 3; ++round) {
        // Clearing before the restart keeps a request of the previous station from satisfying the
        // wait below.
        peer.clear();
        restart_command_station(neighbours, project);
        // Each new station asks for the status at once, on the port it opened.
        ASSERT_TRUE(peer.await_request("21 24 05")) << round;
    }
    project.command_station.reset();
    // A new station that found the port still held would try again 50 ms later and pass the wait
    // above, so only the log gives the overlap away. The "error" parameter is read only when the
    // check fails, so entries without one do no harm.
    for (const LogEntry& e : project.log->history()) EXPECT_NE(e.key, "log.lenz.open_failed") << e.params.at("error");
}

}  // namespace
}  // namespace ferrovanta::lenz_serial_test
