#pragma once
// A loader program in a window of its own, paced to real time; when the
// program ends the window closes and its text screen goes to the terminal.
#include "machine.hpp"

namespace loader::window {

// Returns the process exit status: the program's own when it ends, 0 when
// the window is closed, 128 + the signal number on SIGINT or SIGTERM, 1 when
// no window can be opened.
int run_window(const char* title, void (*program)(machine&));

}  // namespace loader::window
