#pragma once
// The whole of a window program's main: its command line, then its run.
#include "loader_run.hpp"

namespace loader::window {

// what_it_does: the line --help prints under the usage line.
int window_main(const loader_program& program, const char* what_it_does, int argc, char** argv);

}  // namespace loader::window
