#include "terminal_state.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace loader::terminal {

volatile std::sig_atomic_t suspend_requested = 0;
volatile std::sig_atomic_t resumed = 0;
volatile std::sig_atomic_t resized = 0;

namespace {

// Alternate screen, cursor hidden, no autowrap (the last column is written), cleared.
constexpr const char* play_on = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
// End of any synchronized update, colours reset, wrap back, cursor shown, main screen.
constexpr const char* play_off = "\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

void note_suspend(int) { suspend_requested = 1; }
void note_resumed(int) { resumed = 1; }
void note_resized(int) { resized = 1; }

void handle(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

bool write_all_to(int fd, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

static termios raw_from(const termios& saved) {
    termios raw = saved;
    // No echo, no lines, no signal keys (Ctrl+C and Ctrl+Z arrive as bytes), no CR to NL.
    raw.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

bool enter_raw_mode(terminal_state& t, std::string& why_not) {
    if (t.raw) return true;
    if (tcgetattr(t.input_fd, &t.saved) != 0) {
        why_not = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return false;
    }
    const termios raw = raw_from(t.saved);
    if (tcsetattr(t.input_fd, TCSANOW, &raw) != 0) {
        why_not = std::string("cannot set the terminal to raw mode: ") + std::strerror(errno);
        return false;
    }
    t.raw = true;
    return true;
}

bool enter_play(terminal_state& t, std::string& why_not) {
    if (!enter_raw_mode(t, why_not)) return false;
    t.playing = true;
    if (!write_all_to(t.output_fd, play_on)) {
        why_not = std::string("cannot write to the terminal: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void leave_play(terminal_state& t) {
    if (t.playing) {
        write_all_to(t.output_fd, t.undo_extra + play_off);
        t.playing = false;
    }
    if (t.raw) {
        // TCSAFLUSH: keys typed during the run do not reach the shell.
        tcsetattr(t.input_fd, TCSAFLUSH, &t.saved);
        t.raw = false;
    }
}

bool play_again(terminal_state& t) {
    const termios raw = raw_from(t.saved);
    return tcsetattr(t.input_fd, TCSANOW, &raw) == 0 && write_all_to(t.output_fd, play_on);
}

void install_terminal_signal_handlers() {
    handle(SIGTSTP, note_suspend);
    handle(SIGCONT, note_resumed);
    handle(SIGWINCH, note_resized);
}

bool suspend_until_resumed(terminal_state& t, std::string& why_not) {
    suspend_requested = 0;
    leave_play(t);
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // stops here until SIGCONT
    handle(SIGTSTP, note_suspend);
    resumed = 0;
    resized = 1;  // the terminal may have changed size meanwhile
    return enter_play(t, why_not);
}

}  // namespace loader::terminal
