#include "program_list.hpp"
#include "window_main.hpp"

int main(int argc, char** argv) {
    return loader::window::window_main(*loader::program_named("EFHC2"),
                                       "The falling-letter loader: the message falls down 32 columns.", argc, argv);
}
