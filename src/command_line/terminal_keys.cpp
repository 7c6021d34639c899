#include "command_line/terminal_keys.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace ferrovanta {

namespace {

// Written once, before `g_saved_fd` is published; read by the SIGTERM
// handler, so only through the lock-free atomic.
termios g_saved{};
std::atomic<int> g_saved_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void restore_and_end(int signal) {
    restore_terminal_keys();
    // The default action ends the process with the signal, as it would have
    // without this handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void restore_at_exit() { restore_terminal_keys(); }

}  // namespace

bool keep_terminal_signal_keys_off(int fd) {
    static std::mutex saving;
    const std::lock_guard lock(saving);
    if (g_saved_fd.load() < 0) {
        termios original{};
        if (!::isatty(fd) || ::tcgetattr(fd, &original) != 0) return false;
        // A descriptor of its own: the caller's may be closed before the end.
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (own < 0) return false;
        g_saved = original;
        g_saved_fd.store(own);
        std::atexit(restore_at_exit);
        struct sigaction on_term {};
        on_term.sa_handler = restore_and_end;
        sigemptyset(&on_term.sa_mask);
        on_term.sa_flags = SA_RESETHAND;
        ::sigaction(SIGTERM, &on_term, nullptr);
    }
    termios now{};
    if (::tcgetattr(fd, &now) != 0) return false;
    if (!(now.c_lflag & ISIG)) return true;
    now.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    return ::tcsetattr(fd, TCSANOW, &now) == 0;
}

void restore_terminal_keys() {
    const int fd = g_saved_fd.load();
    if (fd >= 0) (void)::tcsetattr(fd, TCSANOW, &g_saved);
}

}  // namespace ferrovanta
