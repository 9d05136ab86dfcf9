#pragma once
// A loader program played in the terminal it was started from, paced to real
// time on the live-run layer; afterwards the closing text stands on the main
// screen as it does after the window.
#include <cstdint>
#include <optional>

#include "loader_run.hpp"
#include "terminal_mode.hpp"

namespace loader::terminal {

struct terminal_settings {
    std::optional<terminal_mode> mode;           // none: choose from the terminal
    std::optional<std::int64_t> seed_cs;         // in place of the time of day
    std::optional<colour_depth> depth;           // blocks' colours; none: COLORTERM, TERM, then the terminal's answer
};

// Standard input and output are both terminals.
bool terminal_at_hand();

// The process exit status: the program's own when it ends, 130 on Ctrl+C,
// 128 + the signal number on SIGINT, SIGTERM or SIGHUP, 1 when the terminal
// cannot be used or written to.
int run_terminal(const loader_program& program, const terminal_settings& settings);

}  // namespace loader::terminal
