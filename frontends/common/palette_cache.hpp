#pragma once
// The 256 colours of the screen's palette in a front end's own pixel format,
// made again only when the palette has changed since.
#include <array>
#include <cstdint>

#include "colour.hpp"
#include "display.hpp"

namespace loader {

struct palette_cache {
    std::array<std::uint32_t, 256> pixels{};
    bool valid = false;  // false: make them at the next refresh (a new pixel format, say)
    std::uint64_t generation = 0;
};

// pixel_of(0xRRGGBB) gives the front end's pixel for an 8-bit colour.
template <typename PixelOf>
void refresh_palette_cache(palette_cache& cache, const display& screen, PixelOf pixel_of) {
    if (cache.valid && cache.generation == screen.palette_generation) return;
    for (std::size_t i = 0; i < cache.pixels.size(); ++i) cache.pixels[i] = pixel_of(rgb8_of(screen.palette[i]));
    cache.valid = true;
    cache.generation = screen.palette_generation;
}

}  // namespace loader
