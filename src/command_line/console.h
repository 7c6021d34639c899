#pragma once
// The console: a command line over the open layout on the terminal that
// started the program. One thread reads lines (with a line editor on a
// terminal in the foreground, else plainly), hands each to the interpreter
// and writes the answer; it ends on "exit", "quit", Ctrl-C at the prompt or
// the end of its input, and the program goes on without it.

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovanta {

class ConsoleOperations;
class MainThreadBridge;
class PublishedBridge;
class SharedProject;

// The interpreter's state for the life of the console thread.
struct ConsoleState {
    // The lines of recorded commands that succeeded, oldest first; never saved.
    std::vector<std::string> history;
    std::shared_ptr<SharedProject> project;
    // A bridge of its own (tests); without one the published bridge serves.
    std::shared_ptr<MainThreadBridge> bridge;
    // Where the set-up publishes the program's bridge; may be null.
    const PublishedBridge* published = nullptr;
    // The operations that lock the project themselves; null: the program's.
    ConsoleOperations* operations = nullptr;
    // True while a command holds the project lock (project_lock.h).
    bool holding_project = false;
};

// Where the console reads and writes; standard input and output unless a
// test says otherwise.
struct ConsoleTerminal {
    int input = 0;
    int output = 1;
};

// The longest console line read: a path or a block name is far shorter.
inline constexpr std::size_t kConsoleMaxLineBytes = 64 * 1024;

// A line of plain reading: complete, with its line end unless the input
// ended first, or the first kConsoleMaxLineBytes bytes of a longer one, whose
// rest is dropped up to its line end.
struct ConsoleLine {
    std::string text;
    bool overlong = false;
    bool operator==(const ConsoleLine&) const = default;
};

// Gathers the bytes of plain reading into lines; each byte is looked at for
// a line end once.
class ConsoleLineReader {
public:
    void feed(std::string_view bytes);
    // The end of the input: what is left counts as a last line.
    void end() { ended_ = true; }
    bool ended() const { return ended_; }
    // The next line, none until more bytes or the end come.
    std::optional<ConsoleLine> next();
    // Bytes kept for lines not yet complete (at most the cap and one read).
    std::size_t buffered() const { return buffer_.size() - taken_; }

private:
    std::string buffer_;
    std::size_t taken_ = 0;    // the bytes before have gone out as lines
    std::size_t scanned_ = 0;  // no line end in [taken_, scanned_)
    bool dropping_ = false;    // inside the rest of an overlong line
    bool ended_ = false;
};

// What answers an overlong line: the usage of the command it begins with, or
// the list of commands when that has none.
std::string overlong_console_line_answer(std::string_view start);

// The thread body: reads until the console ends or `stop` is requested
// (which a read in progress notices at once).
void console_loop(std::shared_ptr<SharedProject> project, const PublishedBridge& published, std::stop_token stop,
                  ConsoleTerminal terminal = {});

// Interprets one line and writes its outcome to `output`: an answer without
// its trailing white space, or an error, each followed by a line end (an
// empty answer writes nothing). False when the console is to end: on
// "exit" or "quit", or when the answer cannot be written.
bool console_line(ConsoleState& state, std::string_view line, int output = 1);

}  // namespace ferrovanta
