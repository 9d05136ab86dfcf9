#pragma once
// SIGINT, SIGTERM and SIGHUP end the program through the frame loop, so the
// front end closes its window or restores its terminal rather than being cut
// off mid-write.
#include <csignal>

namespace loader::live {

// The signal that asked the program to stop, or 0.
extern volatile std::sig_atomic_t stop_signal_number;

// A second signal of the same kind takes its default action, in case the
// loop is stuck (a display that never returns from present).
void install_stop_signal_handlers();

}  // namespace loader::live
