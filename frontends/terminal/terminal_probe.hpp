#pragma once
// Which mode to play in when none is asked for: blocks inside tmux or
// screen (they answer queries themselves and drop images); otherwise the
// terminal is asked (the kitty graphics query, then DA1 as a fence: every
// terminal answers DA1, and in the order asked, so its answer ends the wait).
// A kitty answer means kitty, a 4 among DA1's attributes means sixel,
// anything else blocks.
// Whether blocks may use 24-bit colour, when the environment does not say:
// the terminal is asked in the same round, before the fence. A background
// of 1;2;3 is set and read back with DECRQSS (a terminal with 24-bit colour
// gives the three back as they were, one without gives a palette colour),
// and XTGETTCAP is asked for RGB and Tc. Inside tmux, tmux answers for the
// terminal it is attached to (its client's features).
#include <optional>
#include <string>
#include <string_view>

#include "terminal_mode.hpp"

namespace loader::terminal {

struct terminal_environment {
    const char* term = nullptr;          // TERM
    const char* tmux = nullptr;          // TMUX
    const char* screen_session = nullptr;  // STY
};

// The choice the environment alone makes, or none: ask the terminal.
std::optional<terminal_mode> mode_from_environment(const terminal_environment& env);

struct probe_questions {
    bool graphics = true;  // which mode
    bool colours = false;  // whether 24-bit colour
};

// What goes out to ask (DA1 last, as the fence); it leaves no colour set.
std::string probe_query(probe_questions questions);

// Whether the replies so far hold DA1's answer, so the wait is over.
bool probe_answered(std::string_view replies);

// The mode the replies ask for (blocks when they are cut short).
terminal_mode mode_from_replies(std::string_view replies);

// Whether the replies say the terminal shows 24-bit colour: a DECRQSS answer
// with the background as set, or an XTGETTCAP answer that has RGB or Tc.
bool truecolor_from_replies(std::string_view replies);

// Whether tmux's client_termfeatures (a comma-separated list) has RGB.
bool truecolor_from_tmux_features(std::string_view features);

// The longest wait for the fence, over a slow link.
inline constexpr int probe_wait_ms = 1500;

}  // namespace loader::terminal
