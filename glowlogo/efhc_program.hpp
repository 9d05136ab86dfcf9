#pragma once
// EFHC, the glow-logo loader: its entry point, all a front end needs of it.
#include "loader_run.hpp"

namespace loader {

// The whole program: start-up, main loop until a key, closing sequence.
void run_efhc(machine& m);

}  // namespace loader
