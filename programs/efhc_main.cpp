#include "program_list.hpp"
#include "program_main.hpp"

int main(int argc, char** argv) {
    return loader::programs::program_main(*loader::program_named("EFHC"),
                                       "The glow-logo loader: a blue word glows out of a field of pixels.", argc, argv);
}
