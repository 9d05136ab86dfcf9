#include "efhc2.hpp"
#include "run_window.hpp"

int main() { return loader::window::run_window("EFHC2", loader::run_efhc2); }
