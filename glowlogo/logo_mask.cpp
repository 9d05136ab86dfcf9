#include "logo_mask.hpp"

#include "display_ops.hpp"

namespace loader {

bool in_logo_mask(int x, int y) {
    for (const logo_rectangle& r : logo_rectangles)
        if (x >= r.x_from && x <= r.x_to && y >= r.y_from && y <= r.y_to) return true;
    return false;
}

void glow_logo_pixel(machine& m, int x, int y) {
    if (!in_logo_mask(x, y)) return;
    const int c = pixel_at(m, x, y);
    // Strictly below 60: the last rise to 60 is always the glow step's own.
    if (c + 5 < 60) {
        plot(m, x, y, c + 5);
    } else if (c + 1 < 60) {
        plot(m, x, y, c + 1);
    }
}

}  // namespace loader
