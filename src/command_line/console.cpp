#include "command_line/console.h"

#include <errno.h>
#include <fcntl.h>
#include <histedit.h>
#include <locale.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "app_setup/main_thread_bridge.h"
#include "command_line/interpreter.h"
#include "command_line/terminal_keys.h"
#include "command_line/words.h"
#include "project/shared_project.h"

namespace ferrovanta {

namespace {

constexpr const char* kPrompt = "> ";
constexpr int kRecallLines = 100;
constexpr std::size_t kReadBuffer = 8192;

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A descriptor closed when it goes.
class OwnedFd {
public:
    explicit OwnedFd(int fd = -1) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Blocks until `fd` can be read or a stop is asked for through `wake`.
enum class Readiness { Readable, Stopped, Failed };
Readiness wait_readable(int fd, int wake) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    while (true) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Readiness::Failed;
        if (fds[1].revents) return Readiness::Stopped;
        if (fds[0].revents & POLLNVAL) return Readiness::Failed;
        return Readiness::Readable;
    }
}

// One byte, or none at the end of the input, on a failure or a stop.
struct ByteReader {
    int fd;
    int wake;
    bool stopped = false;

    std::optional<unsigned char> next() {
        if (wait_readable(fd, wake) != Readiness::Readable) {
            stopped = true;
            return std::nullopt;
        }
        unsigned char c;
        while (true) {
            const ssize_t n = ::read(fd, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1) return std::nullopt;
            return c;
        }
    }
};

// ---------------------------------------------------------------- line editor

// The editor reads through here: keys come in as bytes, Ctrl-C ends the
// console (the terminal's signal keys are off from the first edit on, and
// SIGINT is ignored process-wide), and a stop request ends the read at once.
struct EditorInput {
    ByteReader reader;
    bool interrupted = false;
};

int editor_read_char(EditLine* el, wchar_t* out) {
    void* data = nullptr;
    el_get(el, EL_CLIENTDATA, &data);
    auto& input = *static_cast<EditorInput*>(data);
    auto first = input.reader.next();
    if (!first) return 0;
    if (*first == 0x03) {
        input.interrupted = true;
        return 0;
    }
    // UTF-8 by hand: the process keeps the C locale. A byte that starts no
    // valid sequence stands for itself.
    const unsigned char b0 = *first;
    int extra = b0 >= 0xF0 && b0 < 0xF5 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 && b0 < 0xE0 ? 1 : 0;
    if (b0 >= 0xF5) extra = 0;
    char32_t code = extra == 3 ? (b0 & 0x07) : extra == 2 ? (b0 & 0x0F) : extra == 1 ? (b0 & 0x1F) : b0;
    for (int i = 0; i < extra; ++i) {
        auto next = input.reader.next();
        if (!next) return 0;
        if ((*next & 0xC0) != 0x80) {
            code = 0xFFFD;
            break;
        }
        code = (code << 6) | (*next & 0x3F);
    }
    *out = static_cast<wchar_t>(code);
    return 1;
}

const char* editor_prompt(EditLine*) { return kPrompt; }

bool editable(const ConsoleTerminal& terminal) {
    return ::isatty(terminal.input) && ::isatty(terminal.output) && ::tcgetpgrp(terminal.input) == ::getpgrp();
}

enum class EditorEnd { Finished, InputEnded };

// Lines from the line editor until the console ends (Finished) or the editor
// has no more input (InputEnded: plain reading takes over).
EditorEnd run_line_editor(ConsoleState& state, const ConsoleTerminal& terminal, int wake) {
    // The signal keys go off before the editor saves the terminal's settings,
    // so they stay off when it gives the terminal back: a later Ctrl-C would
    // otherwise end the web view's helpers, which share the terminal's group.
    (void)keep_terminal_signal_keys_off(terminal.input);
    // The editor converts between its wide characters and bytes with the
    // thread's locale: UTF-8 for this thread only.
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    const locale_t previous = utf8 ? ::uselocale(utf8) : static_cast<locale_t>(nullptr);

    FILE* in = ::fdopen(::dup(terminal.input), "r");
    FILE* out = ::fdopen(::dup(terminal.output), "w");
    EditorEnd end = EditorEnd::InputEnded;
    EditLine* el = in && out ? ::el_init("ferrovanta", in, out, stderr) : nullptr;
    History* recall = ::history_init();
    if (el && recall) {
        HistEvent event;
        ::history(recall, &event, H_SETSIZE, kRecallLines);
        EditorInput input{ByteReader{terminal.input, wake}};
        ::el_set(el, EL_SIGNAL, 0);
        ::el_set(el, EL_EDITOR, "emacs");
        ::el_set(el, EL_HIST, history, recall);
        ::el_set(el, EL_PROMPT, editor_prompt);
        ::el_set(el, EL_CLIENTDATA, &input);
        ::el_set(el, EL_GETCFN, editor_read_char);
        // Ctrl-C reaches the editor as a key instead of a signal.
        ::el_set(el, EL_SETTY, "-d", "-isig", static_cast<const char*>(nullptr));
        while (true) {
            int count = 0;
            const char* line = ::el_gets(el, &count);
            if (input.interrupted || input.reader.stopped) {
                end = EditorEnd::Finished;
                break;
            }
            if (!line || count <= 0) break;
            std::string text(line, static_cast<std::size_t>(count));
            const std::string_view entry = trim_white_space_end(text);
            if (!entry.empty()) (void)::history(recall, &event, H_ENTER, std::string(entry).c_str());
            if (!console_line(state, text, terminal.output)) {
                end = EditorEnd::Finished;
                break;
            }
        }
    }
    if (el) ::el_end(el);
    if (recall) ::history_end(recall);
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    if (utf8) {
        ::uselocale(previous);
        ::freelocale(utf8);
    }
    return end;
}

// ---------------------------------------------------------------- plain reading

void run_plain_reading(ConsoleState& state, const ConsoleTerminal& terminal, int wake) {
    // A terminal is read through "/dev/tty"; a file or a pipe to its end.
    OwnedFd tty(::isatty(terminal.input) ? ::open("/dev/tty", O_RDONLY | O_CLOEXEC) : -1);
    const int fd = tty.get() >= 0 ? tty.get() : terminal.input;
    ConsoleLineReader lines;
    char chunk[kReadBuffer];
    while (true) {
        if (!write_all(terminal.output, kPrompt)) return;
        std::optional<ConsoleLine> line;
        while (!(line = lines.next())) {
            if (lines.ended()) return;
            if (wait_readable(fd, wake) != Readiness::Readable) return;
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return;
            if (n == 0) lines.end();
            else lines.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
        }
        if (line->overlong) {
            if (!write_all(terminal.output, overlong_console_line_answer(line->text) + "\n")) return;
            continue;
        }
        if (!console_line(state, line->text, terminal.output)) return;
    }
}

}  // namespace

void ConsoleLineReader::feed(std::string_view bytes) {
    if (taken_ > 0) {
        buffer_.erase(0, taken_);
        scanned_ -= taken_;
        taken_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<ConsoleLine> ConsoleLineReader::next() {
    while (true) {
        const std::size_t newline = buffer_.find('\n', scanned_);
        if (dropping_) {
            taken_ = scanned_ = newline == std::string::npos ? buffer_.size() : newline + 1;
            if (newline == std::string::npos) return std::nullopt;
            dropping_ = false;
            continue;
        }
        const std::size_t end = newline == std::string::npos ? buffer_.size() : newline + 1;
        const std::size_t length = end - taken_ - (newline == std::string::npos ? 0 : 1);
        if (length > kConsoleMaxLineBytes) {
            ConsoleLine line{buffer_.substr(taken_, kConsoleMaxLineBytes), true};
            taken_ = scanned_ = end;
            dropping_ = newline == std::string::npos;
            return line;
        }
        if (newline == std::string::npos) {
            scanned_ = buffer_.size();
            if (!ended_ || taken_ == buffer_.size()) return std::nullopt;
        }
        ConsoleLine line{buffer_.substr(taken_, end - taken_), false};
        taken_ = scanned_ = end;
        return line;
    }
}

std::string overlong_console_line_answer(std::string_view start) {
    const std::size_t first = start.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::string(trim_white_space_end(kHelpText));
    start.remove_prefix(first);
    const std::string_view word = start.substr(0, start.find_first_of(" \t\r\n"));
    const std::pair<std::string_view, std::string_view> usages[] = {
        {"open", kUsageOpen},         {"mode", kUsageMode},     {"speed", kUsageSpeed}, {"function", kUsageFunction},
        {"turnout", kUsageTurnout},   {"travel", kUsageTravel}, {"power", kUsagePower}, {"goto", kUsageGoto},
        {"assign", kUsageAssign},     {"z21", kUsageZ21},       {"get", kUsageGet},     {"queue", kUsageQueueDrop},
    };
    for (const auto& [name, usage] : usages) {
        if (word == name) return std::string(usage);
    }
    return std::string(trim_white_space_end(kHelpText));
}

bool console_line(ConsoleState& state, std::string_view line, int output) {
    ConsoleOutcome outcome = interpret_console_command(state, line);
    switch (outcome.kind) {
        case ConsoleOutcome::Kind::End: return false;
        case ConsoleOutcome::Kind::Answer: {
            const std::string_view text = trim_white_space_end(outcome.text);
            if (text.empty()) return true;
            return write_all(output, std::string(text) + "\n");
        }
        case ConsoleOutcome::Kind::Error: return write_all(output, outcome.text + "\n");
    }
    return true;
}

void console_loop(std::shared_ptr<SharedProject> project, const PublishedBridge& published, std::stop_token stop,
                  ConsoleTerminal terminal) {
    OwnedFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.get() < 0) return;
    std::stop_callback on_stop(stop, [fd = wake.get()] {
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    });
    ConsoleState state;
    state.project = std::move(project);
    state.published = &published;
    if (editable(terminal) && run_line_editor(state, terminal, wake.get()) == EditorEnd::Finished) return;
    if (stop.stop_requested()) return;
    run_plain_reading(state, terminal, wake.get());
}

}  // namespace ferrovanta
