#include "stop_handlers.hpp"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace loader {

namespace {

volatile std::sig_atomic_t* noted_in = nullptr;

void note_stop_signal(int signal_number) { *noted_in = signal_number; }

}  // namespace

void install_stop_handlers(volatile std::sig_atomic_t* note_signal_in, stop_handling how) {
    noted_in = note_signal_in;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (how.keep_ignored && sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = note_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | (how.restart_calls ? SA_RESTART : 0);
        sigaction(signal_number, &action, nullptr);
    }
}

void end_by_signal(int signal_number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);  // not reached: the default action of these signals ends the process
}

}  // namespace loader
