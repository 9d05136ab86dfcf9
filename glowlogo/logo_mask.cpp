#include "logo_mask.hpp"

#include <bitset>

#include "display_ops.hpp"
#include "efhc.hpp"

namespace loader {

namespace {

// The rectangles as one bit a screen pixel: every glow step asks, and a
// lookup is a tenth of the thirteen tests.
using screen_bits = std::bitset<screen_pixels>;

screen_bits mask_bits() {
    screen_bits bits;
    for (const logo_rectangle& r : logo_rectangles)
        for (int y = r.y_from; y <= r.y_to; ++y)
            for (int x = r.x_from; x <= r.x_to; ++x) bits.set(static_cast<std::size_t>(y * screen_width + x));
    return bits;
}

}  // namespace

bool in_logo_mask(int x, int y) {
    static const screen_bits bits = mask_bits();
    if (x < 0 || x >= screen_width || y < 0 || y >= screen_height) return false;
    return bits[static_cast<std::size_t>(y * screen_width + x)];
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
