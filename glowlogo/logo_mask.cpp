#include "logo_mask.hpp"

#include "display_ops.hpp"
#include "efhc.hpp"

namespace loader {

bool in_logo_mask(int x, int y) {
    for (const logo_rectangle& r : logo_rectangles)
        if (x >= r.x_from && x <= r.x_to && y >= r.y_from && y <= r.y_to) return true;
    return false;
}

void glow_logo_pixel(machine& m, int x, int y) {
    if (!in_logo_mask(x, y)) return;
    const int c = pixel_at(m, x, y);
    // Strictly below the top: the last rise to it is always the glow step's own.
    if (c + logo_extra_rise < glow_level_top) {
        plot(m, x, y, c + logo_extra_rise);
    } else if (c + 1 < glow_level_top) {
        plot(m, x, y, c + 1);
    }
}

}  // namespace loader
