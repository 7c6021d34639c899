// Hostile input and faults against the program in the test's own process: each
// row is an input, the reply or file state it must give, and the program still
// answering afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app_setup/main_thread_bridge.h"
#include "commands/project.h"
#include "common/safe_save.h"
#include "project/project.h"
#include "recent_projects/recent_projects.h"
#include "project/shared_project.h"
#include "shell/command_router.h"
#include "support/files.h"
#include "support/in_process_host.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"

namespace ferrovanta::reliability_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Headers;
using testing::HttpReply;
using testing::LoopbackClient;
using testing::read_file;
using testing::write_file;

constexpr const char* kToken = "reliability-token";

int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What arrives until the peer closes or `timeout` passes without a byte.
std::string receive_until_closed(int fd, std::chrono::milliseconds timeout) {
    std::string in;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return in;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return in;
        in.append(buf, static_cast<std::size_t>(n));
    }
}

// Sends `bytes` on a connection of its own; the reply's status, 0 for none.
int raw_status(std::uint16_t port, const std::string& bytes) {
    int fd = connect_to(port);
    if (fd < 0) return 0;
    for (std::size_t sent = 0; sent < bytes.size();) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may stop reading once it has answered
        sent += static_cast<std::size_t>(n);
    }
    std::string reply = receive_until_closed(fd, 30s);
    ::close(fd);
    if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return 0;
    return std::stoi(reply.substr(9, 3));
}

// How many descriptors the process has open.
std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// `depth` arrays, one in the other.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class Reliability : public testing::InProcessHostTest {
protected:
    void start(HttpLimits limits = {}) {
        InProcessHostTest::start(kToken, limits);
        client_ = std::make_unique<LoopbackClient>(port_);
    }

    HttpReply post(const std::string& target, const std::string& body) {
        return client_->request("POST", target, body, Headers{{"X-Ferrovanta-Token", kToken}});
    }
    HttpReply invoke(const std::string& command, const std::string& args) { return post("/invoke/" + command, args); }

    std::string head(const std::string& method, const std::string& target, const std::string& extra) const {
        return fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}\r\n", method, target, port_, extra);
    }

    // The program answers a command on a fresh connection.
    void expect_answering() {
        LoopbackClient fresh(port_);
        HttpReply r = fresh.request("POST", "/invoke/get_current_project_path", "{}",
                                    Headers{{"X-Ferrovanta-Token", kToken}});
        EXPECT_EQ(r.status, 200) << "the program stopped answering";
    }

    std::string current_path() { return invoke("get_current_project_path", "{}").body; }

    std::unique_ptr<LoopbackClient> client_;
};

TEST_F(Reliability, RequestsBeyondTheLimitsAreRefusedBeforeTheyAreHeld) {
    start();
    const std::string token = fmt::format("X-Ferrovanta-Token: {}\r\n", kToken);
    struct Row {
        const char* name;
        std::string request;
        int status;
    };
    const std::string huge_header = "X-Filler: " + std::string(512 * 1024, 'a') + "\r\n";
    const Row rows[] = {
        {"half a megabyte of headers", head("GET", "/shell/title", token + huge_header), 431},
        {"a 200 MB body without the token: refused before it is read",
         head("POST", "/invoke/get_current_project_path", "Content-Length: 209715200\r\n"), 401},
        {"a body from another origin", head("POST", "/invoke/x", token + "Origin: http://evil.example\r\nContent-Length: 5\r\n"),
         403},
        {"a body beyond the limit, with the token",
         head("POST", "/invoke/x", token + fmt::format("Content-Length: {}\r\n", HttpLimits{}.max_body_bytes + 1)), 413},
        {"two lengths", head("POST", "/invoke/get_current_project_path", token + "Content-Length: 2\r\nContent-Length: 3\r\n") + "{}",
         400},
        {"two hosts", head("GET", "/shell/title", token + "Host: attacker.example\r\n"), 400},
        {"a chunked body", head("POST", "/invoke/x", token + "Transfer-Encoding: chunked\r\n"), 501},
        {"a request line without a version", "GET /\r\n\r\n", 400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(raw_status(port_, row.request), row.status);
        expect_answering();
    }
}

TEST_F(Reliability, DeepValuesAndOddArgumentsGetAnErrorReply) {
    start();
    struct Row {
        const char* name;
        std::string target;
        std::string body;
        int status;
        std::string reply_holds;  // a part of the reply body
    };
    const std::string too_deep = "recursion limit exceeded";
    const Row rows[] = {
        {"an event payload 10,000 levels deep", "/invoke/shell:emit",
         R"({"event":"x","payload":)" + nested(10000) + "}", 400, too_deep},
        {"an event payload 100,000 levels deep", "/invoke/shell:emit",
         R"({"event":"x","payload":)" + nested(100000) + "}", 400, too_deep},
        {"an event payload within the limit", "/invoke/shell:emit", R"({"event":"x","payload":)" + nested(100) + "}",
         200, "null"},
        {"a dialog answer 100,000 levels deep, no dialog open", "/shell/dialogs/answer",
         R"({"id":1,"answer":)" + nested(100000) + "}", 400, "The body is not JSON: " + too_deep},
        {"command arguments 100,000 levels deep", "/invoke/set_camera_state", nested(100000), 400,
         "invalid args `cameraState` for command `set_camera_state`: the arguments are not JSON: " + too_deep},
        {"command arguments that are not JSON", "/invoke/load_project", "path=/etc/passwd", 400,
         "invalid args `path` for command `load_project`: the arguments are not JSON: "},
        {"a camera zoom far outside any view", "/invoke/set_camera_state",
         R"({"cameraState":{"is_3d":false,"position":[0,0,20],"target":[0,0,0],"zoom":-4294967296}})", 400,
         "invalid args `cameraState` for command `set_camera_state`: invalid value: floating point"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HttpReply r = post(row.target, row.body);
        EXPECT_EQ(r.status, row.status) << r.body;
        EXPECT_NE(r.body.find(row.reply_holds), std::string::npos) << r.body;
        expect_answering();
    }
    EXPECT_EQ(invoke("get_camera_state", "{}").body, "null");
}

TEST_F(Reliability, ConnectionsAreCappedAndIdleOnesClosed) {
    HttpLimits limits;
    limits.max_connections = 4;
    limits.idle_timeout = 300ms;
    start(limits);
    client_.reset();

    // An idle connection is closed once the time-out has passed.
    const int idle = connect_to(port_);
    ASSERT_GE(idle, 0);
    EXPECT_EQ(receive_until_closed(idle, 30s), "");
    ::close(idle);

    // A client that stops mid-request is closed the same way.
    const int slow = connect_to(port_);
    ASSERT_GE(slow, 0);
    const std::string partial = head("GET", "/shell/title", "").substr(0, 20);
    ASSERT_EQ(::send(slow, partial.data(), partial.size(), MSG_NOSIGNAL), static_cast<ssize_t>(partial.size()));
    EXPECT_EQ(receive_until_closed(slow, 30s), "");
    ::close(slow);

    // Past the cap a connection is refused with 503; the held ones still work.
    limits.idle_timeout = 60s;
    TearDown();
    start(limits);
    std::vector<std::unique_ptr<LoopbackClient>> held;
    for (std::size_t i = 0; i < limits.max_connections; ++i) {
        held.push_back(std::make_unique<LoopbackClient>(port_));
        EXPECT_EQ(held.back()->request("GET", "/shell/title", "", Headers{{"X-Ferrovanta-Token", kToken}}).status, 200);
    }
    EXPECT_EQ(raw_status(port_, head("GET", "/shell/title", "")), 503);
    EXPECT_EQ(held.front()->request("GET", "/shell/title", "", Headers{{"X-Ferrovanta-Token", kToken}}).status, 200);
    // Once one goes, a new one is served again.
    held.pop_back();
    int status = 0;
    for (auto until = std::chrono::steady_clock::now() + 30s; status != 200 && std::chrono::steady_clock::now() < until;) {
        status = raw_status(port_, head("GET", "/shell/title", fmt::format("X-Ferrovanta-Token: {}\r\nConnection: close\r\n", kToken)));
        if (status != 200) std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(status, 200);
}

TEST_F(Reliability, ConnectionsWithoutTheTokenCannotShutThePageOut) {
    HttpLimits limits;
    limits.max_connections = 4;
    limits.idle_timeout = 60s;
    limits.head_timeout = 60s;
    start(limits);
    client_.reset();
    const std::string title =
        head("GET", "/shell/title", fmt::format("X-Ferrovanta-Token: {}\r\nConnection: close\r\n", kToken));
    // True once the server has closed `fd`, within `limit`.
    auto closed_by_server = [](int fd, std::chrono::milliseconds limit) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
        char c;
        return ::recv(fd, &c, 1, 0) == 0;
    };

    // Silent connections fill the server: a new one closes the oldest of them.
    std::vector<int> silent;
    for (std::size_t i = 0; i < limits.max_connections; ++i) {
        silent.push_back(connect_to(port_));
        ASSERT_GE(silent.back(), 0);
    }
    EXPECT_EQ(raw_status(port_, title), 200);
    EXPECT_TRUE(closed_by_server(silent[0], 30s));
    EXPECT_FALSE(closed_by_server(silent[1], 0ms));
    // Connections that showed the token take the places of the silent ones,
    // oldest first, and are not closed for a new one.
    std::vector<std::unique_ptr<LoopbackClient>> held;
    for (std::size_t i = 0; i < limits.max_connections; ++i) {
        held.push_back(std::make_unique<LoopbackClient>(port_));
        EXPECT_EQ(held.back()->request("GET", "/shell/title", "", Headers{{"X-Ferrovanta-Token", kToken}}).status, 200);
    }
    for (std::size_t i = 1; i < silent.size(); ++i) EXPECT_TRUE(closed_by_server(silent[i], 30s)) << i;
    EXPECT_EQ(raw_status(port_, title), 503);
    for (auto& h : held) EXPECT_EQ(h->request("GET", "/shell/title", "", Headers{{"X-Ferrovanta-Token", kToken}}).status, 200);
    held.clear();
    for (int fd : silent) ::close(fd);

    // A head that trickles in is cut at its deadline, though bytes keep coming.
    limits.head_timeout = 500ms;
    TearDown();
    start(limits);
    client_.reset();
    const int slow = connect_to(port_);
    ASSERT_GE(slow, 0);
    const std::string line = head("GET", "/shell/title", "");
    const auto began = std::chrono::steady_clock::now();
    bool closed = false;
    for (bool first = true; !closed && std::chrono::steady_clock::now() - began < 5s; first = false) {
        const std::string piece = first ? line.substr(0, line.size() - 2) : "X-More: 1\r\n";
        if (::send(slow, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
        pollfd p{slow, POLLIN, 0};
        if (::poll(&p, 1, 100) == 1) {
            char c;
            closed = ::recv(slow, &c, 1, 0) <= 0;
        }
    }
    const auto took = std::chrono::steady_clock::now() - began;
    ::close(slow);
    EXPECT_LT(took, 4s) << "the head was still awaited";
    expect_answering();
}

// The file calls of a save, with one fault armed.
class FaultyCalls : public FileSystemCalls {
public:
    bool disk_full = false;           // every write fails for want of space
    bool folder_refuses = false;      // no new file can be created in the folder
    bool dies_before_rename = false;  // the program is killed between write and rename
    std::vector<std::string> truncated;  // files opened for writing in place

    int open(const char* path, int flags, mode_t mode) override {
        if (folder_refuses && (flags & O_CREAT) && (flags & O_EXCL)) {
            errno = EACCES;
            return -1;
        }
        if (flags & O_TRUNC) truncated.emplace_back(path);
        return FileSystemCalls::open(path, flags, mode);
    }
    ssize_t write(int fd, const void* data, std::size_t size) override {
        if (disk_full) {
            errno = ENOSPC;
            return -1;
        }
        return FileSystemCalls::write(fd, data, size);
    }
    int rename(const char* from, const char* to) override {
        if (dies_before_rename) {
            errno = EINTR;
            return -1;
        }
        return FileSystemCalls::rename(from, to);
    }
    int unlink(const char* path) override {
        if (dies_before_rename) return 0;  // nothing runs after the kill
        return FileSystemCalls::unlink(path);
    }
    int statvfs(const char* path, struct statvfs* out) override {
        int r = FileSystemCalls::statvfs(path, out);
        if (disk_full) out->f_bavail = 0;
        return r;
    }
};

std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Reliability, SavesNeverCostThePreviousFile) {
    start();
    std::string name;
    for (int i = 0; i < 77; ++i) name += "\xe9\xa7\x85";  // 77 CJK characters, 231 bytes
    name += ".fvx";
    const fs::path folder = data_.path() / "layouts";
    const fs::path target = folder / name;
    const std::string old_text = "{\"previous\": \"bytes\"}\n";

    struct Row {
        const char* name;
        std::function<void(FaultyCalls&)> arm;
        std::string error;  // empty: saved
    };
    const Row rows[] = {
        {"a long name saves through a temporary file", [](FaultyCalls&) {}, ""},
        {"a long name on a full disk", [](FaultyCalls& f) { f.disk_full = true; }, std::strerror(ENOSPC)},
        {"a folder that refuses new files, on a full disk",
         [](FaultyCalls& f) {
             f.folder_refuses = true;
             f.disk_full = true;
         },
         std::strerror(ENOSPC)},
        {"a folder that refuses new files, with room: written in place",
         [](FaultyCalls& f) { f.folder_refuses = true; }, ""},
        {"killed between the write and the rename", [](FaultyCalls& f) { f.dies_before_rename = true; },
         std::strerror(EINTR)},
    };
    Shell& shell = host_->shell();
    SharedProject& shared = shell.states().state<SharedProject>();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(target, old_text);
        FaultyCalls faulty;
        row.arm(faulty);
        Result<std::string> saved = Err(std::string());
        ASSERT_TRUE(call_on_main_thread(shell, [&]() -> Result<void> {
            saved = save_project_command(backend_->services(), shared, target.string(), faulty);
            return {};
        }));
        if (row.error.empty()) {
            EXPECT_TRUE(saved) << saved.error();
            EXPECT_NE(read_file(target), old_text);
            if (!faulty.folder_refuses) {
                EXPECT_EQ(faulty.truncated, std::vector<std::string>{});
            }
        } else {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), "\"" + row.error + "\"");
            EXPECT_EQ(read_file(target), old_text);
            EXPECT_EQ(faulty.truncated, std::vector<std::string>{});
        }
        if (!faulty.dies_before_rename) {
            EXPECT_EQ(folder_names(folder), std::vector<std::string>{name});
        }
        expect_answering();
    }

    // The kill left its temporary file; the next save in the folder, by a
    // later run, removes it, and leaves alone a file that only looks alike.
    std::vector<std::string> left = folder_names(folder);
    ASSERT_EQ(left.size(), 2u);
    const std::string temp = left[0] == name ? left[1] : left[0];
    EXPECT_TRUE(is_save_temp_name(temp)) << temp;
    EXPECT_GT(fs::file_size(folder / temp), old_text.size());  // the whole new text, never renamed
    fs::last_write_time(folder / temp, fs::file_time_type::clock::now() - 1h);
    write_file(folder / ".fvsave-notes.tmp", "mine");
    fs::last_write_time(folder / ".fvsave-notes.tmp", fs::file_time_type::clock::now() - 1h);
    EXPECT_EQ(invoke("save_project", "{}").body, "null");
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{".fvsave-notes.tmp", name}));
}

TEST_F(Reliability, OnlyRegularFilesAreLoaded) {
    start();
    const fs::path kept = data_.path() / "kept.fvx";
    ASSERT_EQ(invoke("save_project", R"({"path":")" + kept.string() + R"("})").body, "null");
    const fs::path fifo = data_.path() / "pipe.fvx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = data_.path() / "folder.fvx";
    fs::create_directories(folder);

    struct Row {
        const char* name;
        std::string path_json;
        std::string error;
    };
    const Row rows[] = {
        {"a pipe nobody writes to", "\"" + fifo.string() + "\"", "Not a regular file"},
        {"an endless device", "\"/dev/zero\"", "Not a regular file"},
        {"a random device", "\"/dev/urandom\"", "Not a regular file"},
        {"a folder", "\"" + folder.string() + "\"", std::strerror(EISDIR)},
        {"a NUL in the path", "\"" + kept.string() + "\\u0000.other\"", std::string(kNulInPathError)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HttpReply r = invoke("load_project", R"({"path":)" + row.path_json + "}");
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, "\"" + row.error + "\"");
        EXPECT_EQ(current_path(), "\"" + kept.string() + "\"");
        expect_answering();
    }

    // A save under a path with a NUL neither writes another file nor records it.
    HttpReply r = invoke("save_project", R"({"path":")" + kept.string() + R"(\u0000.other"})");
    EXPECT_EQ(r.body, "\"" + std::string(kNulInPathError) + "\"");
    EXPECT_EQ(current_path(), "\"" + kept.string() + "\"");
}

// The host alone, without the back end: the sanitizers check a type on its
// first use through a pipe, which they cannot open while no descriptor is
// free, so nothing but the listener may run then (the back end's timers would).
TEST(ReliabilityOfTheHostAlone, OutOfDescriptorsTheListenerWaitsInsteadOfSpinning) {
    testing::TempDir data;
    CommandTable commands;
    HeadlessOptions options;
    options.data_dir = data.path();
    options.token = kToken;
    HeadlessHost host(options, &commands);
    auto port = host.start();
    ASSERT_TRUE(port) << port.error();
    std::thread main([&host] { host.run(); });
    struct Stop {
        HeadlessHost& host;
        std::thread& main;
        ~Stop() {
            host.shell().request_exit(0);
            main.join();
        }
    } stop{host, main};
    const std::uint16_t port_ = *port;
    // The main loop running, its thread's start checked before any descriptor is short.
    std::promise<void> looping;
    ASSERT_TRUE(host.shell().run_on_main([&looping] { looping.set_value(); }));
    ASSERT_EQ(looping.get_future().wait_for(30s), std::future_status::ready);

    // Serving and closing a connection twice first, so that the types a
    // connection uses have been checked (its thread ends after its close).
    const std::string closing = fmt::format("GET /shell/title HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                                            "X-Ferrovanta-Token: {}\r\nConnection: close\r\n\r\n",
                                            port_, kToken);
    const std::size_t idle = open_descriptors();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(raw_status(port_, closing), 200);
    // The client may see the reply's end before the serving thread closes its
    // side: a descriptor freed once all are taken would let the listener
    // accept, and start a thread, with none to spare.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         open_descriptors() > idle && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_LE(open_descriptors(), idle);
    // A few descriptors above those in use, so that taking them all is quick.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    int highest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(highest, 0);
    ::close(highest);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(highest + 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Take every free one, then give one back for a client whose connection
    // the listener cannot accept.
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    ASSERT_FALSE(taken.empty());
    ::close(taken.back());
    taken.pop_back();
    const int waiting = connect_to(port_);
    ASSERT_GE(waiting, 0);

    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    ::getrusage(RUSAGE_SELF, &after);
    const auto wall = std::chrono::steady_clock::now() - started;
    auto cpu = [](const rusage& r) {
        return std::chrono::seconds(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
               std::chrono::microseconds(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
    };
    // A spinning accept loop would burn about a core for the whole second.
    EXPECT_LT(cpu(after) - cpu(before), wall / 2);

    // With descriptors back, the waiting client is served and so is the next.
    for (int fd : taken) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    ASSERT_EQ(::send(waiting, closing.data(), closing.size(), MSG_NOSIGNAL), static_cast<ssize_t>(closing.size()));
    EXPECT_TRUE(receive_until_closed(waiting, 30s).starts_with("HTTP/1.1 200 "));
    ::close(waiting);
    EXPECT_EQ(raw_status(port_, closing), 200);
}

}  // namespace
}  // namespace ferrovanta::reliability_test
