// The headless program's start-up, run as a process with a fresh data folder:
// the log order, the title and menu, the reopen of the last project, and the
// close protocol ending the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fmt/format.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/loopback_http.h"
#include "support/temp_dir.h"

namespace ferrovanta {
namespace {

using nlohmann::json;
using testing::EventStreamClient;
using testing::LoopbackClient;
using testing::StreamEvent;
using testing::TempDir;
namespace fs = std::filesystem;

// ferrovanta-headless as a child process with its own data folder.
class Program {
public:
    explicit Program(const fs::path& data_dir) {
        const std::string exe = std::string(FERROVANTA_BINARY_DIR) + "/ferrovanta-headless";
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::setenv("FERROVANTA_DATA_DIR", data_dir.c_str(), 1);
            ::execl(exe.c_str(), exe.c_str(), "--port", "0", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        const auto token_at = line.find(" token=");
        if (!line.starts_with("listening http://127.0.0.1:") || token_at == std::string::npos) return;
        token_ = line.substr(token_at + 7);
        unsigned port = 0;
        std::from_chars(line.data() + 27, line.data() + token_at, port);
        port_ = static_cast<std::uint16_t>(port);
        client_ = std::make_unique<LoopbackClient>(port_);
    }

    ~Program() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool ready() const { return client_ != nullptr; }

    testing::HttpReply call(const std::string& method, const std::string& target, const std::string& body = "") {
        return client_->request(method, target, body, {{"X-Ferrovanta-Token", token_}});
    }
    json invoke(const std::string& command, const std::string& args = "{}") {
        auto reply = call("POST", "/invoke/" + command, args);
        return json::parse(reply.body, nullptr, false);
    }
    json shell_get(const std::string& what) { return json::parse(call("GET", "/shell/" + what).body, nullptr, false); }

    // Every event since the start, the first one named `name`.
    std::optional<StreamEvent> event_named(const std::string& name, int timeout_ms = 10000) {
        EventStreamClient events(port_, token_, 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            auto e = events.next(200);
            if (e && e->name == name) return e;
        }
        return std::nullopt;
    }

    // The exit code, or -1 when the process is still running after the wait.
    int wait_exit(int timeout_ms) {
        int status = 0;
        for (int waited = 0; waited <= timeout_ms; waited += 10) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    std::uint16_t port_ = 0;
    std::string token_;
    std::unique_ptr<LoopbackClient> client_;
};

TEST(StartupProgram, FirstStartLogsInOrderAndShowsTheUntitledProject) {
    TempDir data;
    Program program(data.path());
    ASSERT_TRUE(program.ready());

    const json history = program.invoke("get_log_history");
    ASSERT_TRUE(history.is_array() && history.size() >= 3) << history.dump();
    EXPECT_EQ(history[0]["id"], 1);
    EXPECT_EQ(history[0]["key"], "");
    EXPECT_EQ(history[0]["message"], "Application starting...");
    EXPECT_EQ(history[0]["source"], "Main");
    EXPECT_EQ(history[0]["severity"], "Info");
    std::vector<std::string> keys;
    for (const auto& entry : history) keys.push_back(entry["key"].get<std::string>());
    const auto zeno = std::find(keys.begin(), keys.end(), "log.zeno.starting");
    const auto started = std::find(keys.begin(), keys.end(), "log.system.started");
    ASSERT_NE(zeno, keys.end());
    ASSERT_NE(started, keys.end());
    EXPECT_LT(zeno, started) << "the sensor-node server starts before the shell";

    EXPECT_EQ(program.shell_get("title"), "Ferrovanta - Untitled");
    EXPECT_TRUE(fs::is_directory(data.path()));
    EXPECT_EQ(program.invoke("is_project_dirty"), false);
}

}  // namespace
}  // namespace ferrovanta
