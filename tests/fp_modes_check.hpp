#pragma once
// A co-thread that sets odd floating-point modes (rounding upward,
// flush-to-zero, the x87 at single precision) and raises an exception flag,
// while the host changes its own: each side must keep its own across the
// switches, and the co-thread start in the C library's default modes.
// Shared by the unit tests and the Windows build's check under Wine.
#include <string>
#include <vector>

#include "co_thread.hpp"

namespace loader {

// What either side saw that it should not have, a line each; empty when all was kept.
std::vector<std::string> fp_modes_faults(stack_switch how);

}  // namespace loader
