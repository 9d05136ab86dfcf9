#include "capture_signals.hpp"

namespace loader::capture {

volatile std::sig_atomic_t capture_stop_signal = 0;

void install_capture_stop_handlers() {
    install_stop_handlers(&capture_stop_signal, {.restart_calls = false, .keep_ignored = true});
}

}  // namespace loader::capture
