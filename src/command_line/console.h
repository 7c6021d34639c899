#pragma once
// The console: a command line over the open layout on the terminal that
// started the program. One thread reads lines (with a line editor on a
// terminal in the foreground, else plainly), hands each to the interpreter
// and writes the answer; it ends on "exit", "quit", Ctrl-C at the prompt or
// the end of its input, and the program goes on without it.

#include <memory>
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
