#include "frame_pixels.hpp"

#include <array>
#include <cstring>

#include "colour.hpp"
#include "picture.hpp"

namespace loader::libretro {

void draw_xrgb(const display& screen, xrgb_frame& into) {
    if (screen.mode == video_mode::text) {
        const encoders::picture text = encoders::picture_of(screen);
        into.width = text.width;
        into.height = text.height;
        into.pixels.resize(text.indices.size());
        for (std::size_t i = 0; i < text.indices.size(); ++i) into.pixels[i] = text.colours[text.indices[i]];
        into.shows_graphics = false;
        return;
    }
    std::array<std::uint32_t, 256> colours;
    for (int i = 0; i < 256; ++i) colours[i] = rgb8_of(screen.palette[i]);
    const std::uint8_t* indices = screen.pixels.data();
    std::uint8_t* shown = into.shown_indices.data();
    into.width = screen_width;
    into.height = screen_height;
    into.pixels.resize(screen_pixels);
    std::uint32_t* out = into.pixels.data();
    if (into.shows_graphics && colours == into.shown_colours) {
        // Eight indices at a time: most words are the same as before.
        constexpr int step = 8;
        static_assert(screen_pixels % step == 0);
        for (int i = 0; i < screen_pixels; i += step) {
            if (std::memcmp(indices + i, shown + i, step) == 0) continue;
            for (int j = i; j < i + step; ++j) out[j] = colours[indices[j]];
        }
    } else {
        for (int i = 0; i < screen_pixels; ++i) out[i] = colours[indices[i]];
        into.shown_colours = colours;
        into.shows_graphics = true;
    }
    std::memcpy(shown, indices, screen_pixels);
}

}  // namespace loader::libretro
