#include "stop_signals.hpp"

#include "stop_handlers.hpp"

namespace loader::live {

volatile std::sig_atomic_t stop_signal_number = 0;

void install_stop_signal_handlers() { install_stop_handlers(&stop_signal_number, {.restart_calls = true}); }

}  // namespace loader::live
