#include "frame_pixels.hpp"

#include <array>

#include "colour.hpp"
#include "picture.hpp"

namespace loader::libretro {

void draw_xrgb(const display& screen, xrgb_frame& into) {
    if (screen.mode == video_mode::text) {
        const capture::picture text = capture::picture_of(screen);
        into.width = text.width;
        into.height = text.height;
        into.pixels.resize(text.indices.size());
        for (std::size_t i = 0; i < text.indices.size(); ++i) into.pixels[i] = text.colours[text.indices[i]];
        return;
    }
    // Recomputed every frame: 256 entries cost nothing beside 64,000 lookups.
    std::array<std::uint32_t, 256> colours;
    for (int i = 0; i < 256; ++i) colours[i] = rgb8_of(screen.palette[i]);
    into.width = screen_width;
    into.height = screen_height;
    into.pixels.resize(screen_pixels);
    std::uint32_t* out = into.pixels.data();
    for (int i = 0; i < screen_pixels; ++i) out[i] = colours[screen.pixels[i]];
}

}  // namespace loader::libretro
