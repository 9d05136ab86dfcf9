#include "frame_bytes.hpp"

#include <cstring>

#include "vga_palette.hpp"

namespace loader {

std::size_t frame_content_bytes(const display& screen, std::uint8_t* into) {
    if (screen.mode == video_mode::graphics) {
        std::memcpy(into, screen.pixels.data(), screen.pixels.size());
        return screen.pixels.size();
    }
    std::size_t n = 0;
    for (const text_cell& cell : screen.cells) {
        into[n++] = cell.character;
        into[n++] = cell.attribute;
    }
    return n;
}

std::size_t frame_palette_bytes(const display& screen, std::uint8_t* into) {
    const bool text = screen.mode == video_mode::text;
    const int entries = text ? 16 : 256;
    std::size_t n = 0;
    for (int i = 0; i < entries; ++i) {
        const rgb6 c = text ? text_colour_rgb(i) : screen.palette[static_cast<std::size_t>(i)];
        into[n++] = c.red;
        into[n++] = c.green;
        into[n++] = c.blue;
    }
    return n;
}

}  // namespace loader
