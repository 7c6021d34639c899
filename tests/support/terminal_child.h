#pragma once
// A program started on a pseudo-terminal of its own, as a person starting it
// from a shell would have it, and what the tests read of it: the terminal's
// output, its signal keys and the program's threads.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace ferrovanta::testing {

class TerminalChild {
public:
    struct Variable {
        std::string name;
        std::optional<std::string> value;  // none: unset
    };

    // Forks on a new pseudo-terminal, which becomes the program's controlling
    // terminal; `pid()` is -1 when that failed.
    TerminalChild(const std::string& exe, const std::vector<std::string>& args, const std::vector<Variable>& environment);
    // Kills the program unless the test has reaped it, and closes the terminal.
    ~TerminalChild();
    TerminalChild(const TerminalChild&) = delete;
    TerminalChild& operator=(const TerminalChild&) = delete;

    pid_t pid() const { return pid_; }
    int master() const { return master_; }
    // The test has waited for the program itself: nothing is left to end.
    void reaped() { pid_ = 0; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
};

// Reads `fd` until `text` has arrived or the time is up; everything read so
// far either way.
std::string read_until(int fd, const std::string& text, std::string& seen, int timeout_ms = 60000);

// Whether the process has a thread of that name. A thread may end while it
// is looked at: its entry then reads as nothing.
bool has_thread(pid_t pid, const std::string& name);

// Waits up to a minute until the terminal's signal keys are on (`on`) or off.
bool terminal_signal_keys(int master, bool on);

}  // namespace ferrovanta::testing
