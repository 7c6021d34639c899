/*
 * Runs a program on a pseudo-terminal of its own and lets a test watch it from outside. The
 * constructor starts the child and the destructor kills and reaps it; the free functions wait for
 * output, look for a named thread and wait for a terminal setting.
 */
#include "support/terminal_child.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <thread>

namespace ferrovanta::testing {

TerminalChild::TerminalChild(const std::string& exe, const std::vector<std::string>& args,
                             const std::vector<Variable>& environment) {
    // Everything the child needs is made before the fork.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // forkpty() returns in both processes: 0 in the child, whose standard streams are now the
    // terminal, and the child's pid in the parent, which holds the master end.
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    // execv() returns just on failure. _exit() then ends the child without running the exit
    // handlers or flushing the stream buffers it copied from the test process.
    if (pid_ == 0) {
        for (const Variable& v : environment) {
            if (v.value) ::setenv(v.name.c_str(), v.value->c_str(), 1);
            else ::unsetenv(v.name.c_str());
        }
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
}

TerminalChild::~TerminalChild() {
    // The test matters after a failed fork: kill() with -1 would signal every process the user may
    // signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
}

// seen carries over between calls, so text that arrived earlier is found at once. On a timeout the
// result lacks the text, and the caller has to check.
std::string read_until(int fd, const std::string& text, std::string& seen, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buffer[4096];
    while (seen.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // On Linux, reading the master fails with EIO once the child's side is closed, so this
        // also covers a child that has exited.
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen;
}

// Linux cuts thread names to 15 characters, so a longer name can't match. A process that is gone
// gives false.
bool has_thread(pid_t pid, const std::string& name) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

// The master reports the settings the child made on its side, so this shows when the child has
// switched ISIG, which turns keys such as Ctrl-C into signals.
bool terminal_signal_keys(int master, bool on) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        termios t{};
        if (::tcgetattr(master, &t) == 0 && ((t.c_lflag & ISIG) != 0) == on) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace ferrovanta::testing
