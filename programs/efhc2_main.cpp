#include "program_list.hpp"
#include "program_main.hpp"

int main(int argc, char** argv) {
    return loader::programs::program_main(*loader::program_named("EFHC2"),
                                       "The falling-letter loader: the message falls down 32 columns.", argc, argv);
}
