#pragma once
// SIGINT and SIGTERM end the program through the frame loop, so the window
// is closed and the terminal is left alone rather than cut off mid-write.
#include <csignal>

namespace loader::window {

// The signal that asked the program to stop, or 0.
extern volatile std::sig_atomic_t stop_signal_number;

// A second signal of the same kind takes its default action, in case the
// loop is stuck (a display that never returns from present).
void install_stop_signal_handlers();

}  // namespace loader::window
