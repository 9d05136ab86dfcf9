#pragma once
// The terminal while a loader plays on it: raw input, the alternate screen,
// the cursor hidden, no line wrap. leave_play puts back exactly what
// enter_play found (termios) and what it changed (screen, cursor, colours,
// images), so every way out (a key, Ctrl+C, a signal, an error, Ctrl+Z)
// goes through it.
#include <termios.h>

#include <csignal>
#include <string>

namespace loader::terminal {

struct terminal_state {
    int input_fd = 0, output_fd = 1;
    termios saved{};
    bool raw = false;       // termios changed
    bool playing = false;   // alternate screen on
    std::string undo_extra; // e.g. deleting kitty images, before leaving the alternate screen
};

// Raw mode only, for the probe. false: why_not says why.
bool enter_raw_mode(terminal_state& t, std::string& why_not);
// Raw mode, alternate screen, hidden cursor, cleared.
bool enter_play(terminal_state& t, std::string& why_not);
// Safe to call twice, and after a partial enter.
void leave_play(terminal_state& t);

// Writes all of text to fd, in one write where the kernel takes it. false: an error.
bool write_all_to(int fd, const std::string& text);

// After a stop we did not ask for (SIGSTOP, then SIGCONT): raw mode and the
// alternate screen again, with the termios first found.
bool play_again(terminal_state& t);

// Set by handlers for SIGTSTP (suspend), SIGCONT (resumed) and SIGWINCH (resized).
extern volatile std::sig_atomic_t suspend_requested;
extern volatile std::sig_atomic_t resumed;
extern volatile std::sig_atomic_t resized;
void install_terminal_signal_handlers();

// Restores the terminal, stops the process as Ctrl+Z would, and plays again on
// `fg`. false: the terminal could not be set up again.
bool suspend_until_resumed(terminal_state& t, std::string& why_not);

}  // namespace loader::terminal
