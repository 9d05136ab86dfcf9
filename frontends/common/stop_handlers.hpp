#pragma once
// SIGINT, SIGTERM and SIGHUP noted in a flag the program looks at, so it can
// stop at a point of its choosing (close a window, restore a terminal,
// remove temporaries). A second signal of the same kind takes its default
// action, in case the program is stuck.
#include <csignal>

namespace loader {

struct stop_handling {
    bool restart_calls = true;   // false: a blocked open or write returns, so a wait on a FIFO ends
    bool keep_ignored = false;   // a signal ignored at start (nohup, a background job) stays ignored
};

void install_stop_handlers(volatile std::sig_atomic_t* note_signal_in, stop_handling how);

// Ends the process by signal_number with its default action, so the parent sees what stopped it.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace loader
