#include "blue_ramp.hpp"

#include "display_ops.hpp"
#include "services.hpp"

namespace loader {

void load_blue_ramp(machine& m) {
    for (int index = ramp_first; index <= ramp_last; ++index) set_palette_entry(m, index, 0, 0, ramp_blue[index - ramp_first]);
}

void closing_sequence(machine& m) {
    for (int c = ramp_first; c <= ramp_last; ++c) fill_box(m, 0, 0, 320, 200, c);
    for (int c = ramp_last; c >= ramp_first; --c) fill_box(m, 0, 0, 320, 200, c);
    fill_box(m, 0, 0, 320, 200, 0);
    enter_text_mode(m);

    struct piece {
        int colour;
        const char* text;
        bool end_line;
    };
    static const piece credits[] = {
        {5, "Ember Forge Hidden Cairn Loader by ", false},
        {15, "KoRVaX! [", false},
        {8, "V", false},
        {7, "E", false},
        {15, "XR", false},
        {7, "i", false},
        {8, "N", false},
        {15, "]", true},
        {5, "Seeya!", true},
    };
    for (const piece& p : credits) {
        set_text_colour(m, p.colour);
        write_text(m, p.text, p.end_line);
    }
    end_program(m);
}

}  // namespace loader
