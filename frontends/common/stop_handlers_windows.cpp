// Windows' counterpart of stop_handlers.cpp: the C runtime's signal() gives
// Ctrl+C (SIGINT), Ctrl+Break (SIGBREAK) and SIGTERM; there is no SIGHUP.
// A handler is reset to the default once it has run, as SA_RESETHAND does.
#include <signal.h>
#include <stdlib.h>

#include <csignal>
#include <initializer_list>

#include "stop_handlers.hpp"

namespace loader {

namespace {

volatile std::sig_atomic_t* noted_in = nullptr;

void note_stop_signal(int signal_number) { *noted_in = signal_number; }

}  // namespace

void install_stop_handlers(volatile std::sig_atomic_t* note_signal_in, stop_handling how) {
    noted_in = note_signal_in;
    for (const int signal_number : {SIGINT, SIGTERM, SIGBREAK}) {
        const auto previous = std::signal(signal_number, note_stop_signal);
        if (how.keep_ignored && previous == SIG_IGN) std::signal(signal_number, SIG_IGN);
    }
}

void end_by_signal(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    _exit(128 + signal_number);
}

}  // namespace loader
