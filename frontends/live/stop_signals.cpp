#include "stop_signals.hpp"

#include <signal.h>

namespace loader::live {

volatile std::sig_atomic_t stop_signal_number = 0;

namespace {

void note_stop_signal(int signal_number) { stop_signal_number = signal_number; }

}  // namespace

void install_stop_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

}  // namespace loader::live
