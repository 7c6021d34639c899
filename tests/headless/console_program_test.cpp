// ferrovanta-headless's console: on a pipe as a script drives it, and on a
// pseudo-terminal as a person at the keyboard does. The host keeps answering
// the page whatever becomes of the console.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <termios.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/headless_child.h"
#include "support/headless_program.h"
#include "support/paths.h"
#include "support/temp_dir.h"
#include "support/terminal_child.h"

namespace ferrovanta::console_program_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::has_thread;
using testing::read_until;

// Waits until the program's console thread has ended.
bool console_ends(pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (!has_thread(pid, "console")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// What arrives on `fd` within a short while (for "nothing more came").
std::string drain(int fd, int timeout_ms = 300) {
    std::string seen;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, timeout_ms) > 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen;
}

// The terminal's signal keys are off from the line editor's first edit until
// the program ends.
bool signal_keys(int master, bool on) { return testing::terminal_signal_keys(master, on); }

void send(int fd, const std::string& text) { ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size())); }

class ConsoleProgramTest : public ::testing::Test {
protected:
    ConsoleProgramTest() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, nullptr);
    }
    ~ConsoleProgramTest() override {
        if (pipes_.input >= 0) ::close(pipes_.input);
        if (pipes_.output >= 0) ::close(pipes_.output);
    }

    testing::TempDir data_;
    testing::ConsolePipes pipes_;
};

TEST_F(ConsoleProgramTest, APipedScriptOpensSwitchesAndEndsAtItsEnd) {
    const fs::path layout = data_.path() / "Harbour line.fvx";
    testing::write_file(layout,
                        testing::read_file(fs::path(FERROVANTA_SOURCE_DIR) / "tests/fixtures/projects/full_layout.fvx"));
    testing::HeadlessProgram program(data_.path(), {}, {}, &pipes_);
    ASSERT_TRUE(program.ready());
    std::string seen;

    send(pipes_.input, "get mode\n");
    EXPECT_EQ(read_until(pipes_.output, "\n> ", seen), "> simulation edit\n> ");
    program.events();  // what start-up sent

    send(pipes_.input, "open  " + layout.string() + " \n");
    seen.clear();
    EXPECT_EQ(read_until(pipes_.output, "\n> ", seen), "opened " + layout.string() + "\n> ");
    EXPECT_EQ(program.title(), "Ferrovanta - Harbour line.fvx");

    send(pipes_.input, "mode auto\n");
    seen.clear();
    const std::string modes = read_until(pipes_.output, "\n> ", seen);
    EXPECT_TRUE(modes == "simulation auto\n> " || modes == "real auto\n> ") << modes;
    bool told = false;
    for (const auto& [path, value] : program.events())
        if (path == "interaction_mode") told = value == "Auto";
    EXPECT_TRUE(told);

    // An unsaved change: the console refuses to load over it.
    ASSERT_EQ(program.invoke("set_floating_locomotives", R"({"floatingLocomotives":[]})").status, 200);
    ASSERT_EQ(program.read("is_project_dirty"), json(true));
    send(pipes_.input, "open " + layout.string() + "\n");
    seen.clear();
    EXPECT_EQ(read_until(pipes_.output, "\n> ", seen), "the open project has unsaved changes; save it first\n> ");
    EXPECT_EQ(program.title(), "Ferrovanta - Harbour line.fvx*");

    // A decoder function, switched on the main thread; the query reads it back.
    send(pipes_.input, "function 3 f0 on\nget loco 3 f0\n");
    seen.clear();
    EXPECT_EQ(read_until(pipes_.output, "\n> on\n> ", seen), "loco 3 F0 on\n> on\n> ");

    // The end of the input: one last prompt, then the console ends quietly
    // while the host goes on.
    EXPECT_TRUE(has_thread(program.pid(), "console"));
    send(pipes_.input, "history\n");
    ::close(pipes_.input);
    pipes_.input = -1;
    EXPECT_TRUE(console_ends(program.pid()));
    EXPECT_EQ(drain(pipes_.output), "Command history:\n> ");
    EXPECT_EQ(program.read("get_interaction_mode"), json("Auto"));
    program.terminate();
    EXPECT_EQ(program.wait_exit(60000), 128 + SIGTERM);
}

TEST_F(ConsoleProgramTest, ExitOrAClosedOutputEndsOnlyTheConsole) {
    {
        testing::HeadlessProgram program(data_.path(), {}, {}, &pipes_);
        ASSERT_TRUE(program.ready());
        send(pipes_.input, "exit\nget mode\n");
        EXPECT_TRUE(console_ends(program.pid()));
        EXPECT_EQ(drain(pipes_.output), "> ");
        EXPECT_EQ(program.read("get_interaction_mode"), json("Edit"));
        program.terminate();
        EXPECT_EQ(program.wait_exit(60000), 128 + SIGTERM);
    }
    ::close(pipes_.input);
    ::close(pipes_.output);
    pipes_ = {};
    testing::TempDir other;
    testing::HeadlessProgram program(other.path(), {}, {}, &pipes_);
    ASSERT_TRUE(program.ready());
    // Nobody reads the answers any more: writing one ends the console, and
    // the program goes on.
    std::string seen;
    EXPECT_EQ(read_until(pipes_.output, "> ", seen), "> ");
    ::close(pipes_.output);
    pipes_.output = -1;
    send(pipes_.input, "mode manual\n");
    EXPECT_TRUE(console_ends(program.pid()));
    EXPECT_EQ(program.read("get_interaction_mode"), json("Manual"));
    EXPECT_EQ(program.wait_exit(0), -1);
    EXPECT_EQ(program.read("get_execution_mode"), json("Simulation"));
    program.terminate();
    EXPECT_EQ(program.wait_exit(60000), 128 + SIGTERM);
}

// The program on a pseudo-terminal as its controlling terminal, in the
// terminal's foreground: what a person starting it from a shell gets.
TEST_F(ConsoleProgramTest, OnATerminalTheLineEditorPromptsAndCtrlCEndsOnlyTheConsole) {
    std::vector<testing::TerminalChild::Variable> environment = {{"FERROVANTA_DATA_DIR", data_.path().string()},
                                                                  {"TERM", "xterm"}};
    for (const char* proxy : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
        environment.push_back({proxy, std::nullopt});
    testing::TerminalChild child(std::string(FERROVANTA_BINARY_DIR) + "/ferrovanta-headless",
                                 {"--port", "0", "--sensor-node-port", "0"}, environment);
    const pid_t pid = child.pid();
    const int master = child.master();
    ASSERT_NE(pid, -1);

    std::string seen;
    read_until(master, "token=", seen);
    read_until(master, "\n", seen);
    const auto line_end = seen.find('\n', seen.find("listening"));
    ASSERT_NE(line_end, std::string::npos) << seen;
    const std::string ready = seen.substr(seen.find("listening"), line_end - seen.find("listening"));
    const auto address = testing::parse_ready_line(ready.back() == '\r' ? ready.substr(0, ready.size() - 1) : ready);
    ASSERT_TRUE(address) << seen;
    testing::LoopbackClient client(address->port);
    const auto invoke = [&](const std::string& command) {
        return client.request("POST", "/invoke/" + command, "{}", {{"X-Ferrovanta-Token", address->token}}).body;
    };

    // The editor's prompt (it may have come in one read with the line above),
    // and a line edited before it is sent.
    seen.erase(0, line_end + 1);
    EXPECT_NE(read_until(master, "> ", seen).find("> "), std::string::npos) << seen;
    send(master, "get modx\x7f" "e\r");
    seen.clear();
    EXPECT_NE(read_until(master, "simulation edit", seen).find("simulation edit"), std::string::npos) << seen;
    read_until(master, "> ", seen);

    // Ctrl-C at the prompt: the console ends; the program goes on, and nobody
    // reads the terminal any more. Its signal keys stay off, so a later
    // Ctrl-C is no SIGINT to the whole group either.
    EXPECT_TRUE(signal_keys(master, false));
    send(master, "\x03");
    EXPECT_TRUE(console_ends(pid));
    termios after{};
    ASSERT_EQ(::tcgetattr(master, &after), 0);
    EXPECT_EQ(after.c_lflag & ISIG, 0u);
    send(master, "mode auto\r");
    EXPECT_EQ(invoke("get_interaction_mode"), "\"Edit\"");
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);
    send(master, "\x03");
    ::kill(pid, SIGINT);
    EXPECT_EQ(invoke("get_execution_mode"), "\"Simulation\"");
    EXPECT_EQ(invoke("get_interaction_mode"), "\"Edit\"");
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);
    // SIGTERM still ends the program, which gives the terminal its keys back.
    ::kill(pid, SIGTERM);
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    child.reaped();
    EXPECT_TRUE(signal_keys(master, true));
}

}  // namespace
}  // namespace ferrovanta::console_program_test
