#include "program_list.hpp"
#include "run_window.hpp"

int main() { return loader::window::run_window(*loader::program_named("EFHC2")); }
