#pragma once
// The screen in libretro's XRGB8888: the 320x200 graphics screen through its
// palette, or the 80x25 text screen drawn as 640x400 (the capture's picture).
#include <array>
#include <cstdint>
#include <vector>

#include "display.hpp"

namespace loader::libretro {

struct xrgb_frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // row by row, pitch = width * 4 bytes
    // What the graphics picture shows now, so the next frame converts only what changed.
    bool shows_graphics = false;
    std::array<std::uint8_t, screen_pixels> shown_indices{};
    std::array<std::uint32_t, 256> shown_colours{};
};

// The palette hardly ever changes and most pixels stay as they were: with the
// same colours only the pixels whose index changed are converted again.
void draw_xrgb(const display& screen, xrgb_frame& into);

}  // namespace loader::libretro
