// The co-thread's floating-point check for the Windows build, which has no
// unit tests: tools/check_windows.sh runs it under Wine.
#include <cstdio>

#include "fp_modes_check.hpp"

int main() {
    const std::vector<std::string> faults = loader::fp_modes_faults(loader::stack_switch::best_here);
    for (const std::string& fault : faults) std::printf("co_thread_fp_check: %s\n", fault.c_str());
    if (faults.empty()) std::printf("co_thread_fp_check: each side kept its own floating-point modes and flags\n");
    return faults.empty() ? 0 : 1;
}
