#pragma once
// SIGINT, SIGTERM and SIGHUP stop a capture at its next frame, or cut short
// a wait on a FIFO: the capture removes its temporaries and returns, then the
// process ends by the same signal (end_by_signal), so its parent sees what stopped it.
#include <csignal>

#include "stop_handlers.hpp"

namespace loader::capture {

// The signal that asked the capture to stop, or 0.
extern volatile std::sig_atomic_t capture_stop_signal;

// Leaves a signal that is ignored (nohup, a background job) ignored. Without
// SA_RESTART, so a blocked open or write returns.
void install_capture_stop_handlers();

}  // namespace loader::capture
