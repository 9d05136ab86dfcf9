#include "efhc.hpp"
#include "run_window.hpp"

int main() { return loader::window::run_window("EFHC", loader::run_efhc); }
