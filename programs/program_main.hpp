#pragma once
// The whole of EFHC's and EFHC2's main: the command line, then the choice of
// where to play: a window, or the terminal when asked or when no display opens.
#include "loader_run.hpp"

namespace loader::programs {

// what_it_does: the line --help prints under the usage line.
int program_main(const loader_program& program, const char* what_it_does, int argc, char** argv);

}  // namespace loader::programs
