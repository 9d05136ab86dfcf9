#pragma once
// Which mode to play in when none is asked for: blocks inside tmux or
// screen (they answer queries themselves and drop images); otherwise the
// terminal is asked (the kitty graphics query, then DA1 as a fence: every
// terminal answers DA1, so its answer ends the wait). A kitty answer means
// kitty, a 4 among DA1's attributes means sixel, anything else blocks.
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

// What goes out to ask.
std::string probe_query();

// Whether the replies so far hold DA1's answer, so the wait is over.
bool probe_answered(std::string_view replies);

// The mode the replies ask for (blocks when they are cut short).
terminal_mode mode_from_replies(std::string_view replies);

// The longest wait for the fence, over a slow link.
inline constexpr int probe_wait_ms = 1500;

}  // namespace loader::terminal
