#pragma once
// SIGINT, SIGTERM and SIGHUP stop a capture at its next frame, or cut short
// a wait on a FIFO: the capture removes its temporaries and returns, then the
// process ends by the same signal, so its parent sees what stopped it.
#include <csignal>

namespace loader::capture {

// The signal that asked the capture to stop, or 0.
extern volatile std::sig_atomic_t capture_stop_signal;

// Leaves a signal that is ignored (nohup, a background job) ignored. Without
// SA_RESTART, so a blocked open or write returns. A second signal of the same
// kind takes its default action, in case the capture is stuck.
void install_capture_stop_handlers();

// Ends the process by signal_number with its default action.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace loader::capture
