#pragma once
// A loader program in a window of its own, paced to real time; when the
// program ends the window closes and its text screen goes to the terminal.
#include <functional>

#include "loader_run.hpp"
#include "window_options.hpp"

namespace loader::window {

// Returns the process exit status: the program's own when it ends, 0 when
// the window is closed, 128 + the signal number on SIGINT, SIGTERM or SIGHUP,
// 1 when no window can be opened or the closing text cannot be written.
// when_no_display runs when no display can be opened; a status of -1 from it
// means it could not help either.
int run_window(const loader_program& program, const window_options& options = {},
               const std::function<int()>& when_no_display = {});

}  // namespace loader::window
