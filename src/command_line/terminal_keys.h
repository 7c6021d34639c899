#pragma once
// The terminal's signal keys (Ctrl-C, Ctrl-\, Ctrl-Z) while the program
// runs. The terminal sends their signals to its whole foreground process
// group, the web view's helper processes included, and those would end.
// Once the console edits lines on the terminal the keys stay off for the
// rest of the program's life, so Ctrl-C reaches whoever reads it as a key
// and never becomes a signal; the terminal's own settings come back when the
// program ends (end_program, a return from main, or SIGTERM).

namespace ferrovanta {

// Saves the settings of the terminal on `fd` (the first time only) and turns
// its signal keys off. False when `fd` is no terminal or cannot be set.
bool keep_terminal_signal_keys_off(int fd);

// Gives the terminal its saved settings back, when they were changed. Safe
// in a signal handler; does nothing when nothing was saved.
void restore_terminal_keys();

}  // namespace ferrovanta
