// loader-capture: runs EFHC or EFHC2 headless on virtual time and writes what the screen showed.
#include <iostream>
#include <string>
#include <vector>

#include "capture_run.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return loader::capture::capture_main(args, std::cout, std::cerr);
}
