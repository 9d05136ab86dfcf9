#include "program_list.hpp"
#include "window_main.hpp"

int main(int argc, char** argv) {
    return loader::window::window_main(*loader::program_named("EFHC"),
                                       "The glow-logo loader: a blue word glows out of a field of pixels.", argc, argv);
}
