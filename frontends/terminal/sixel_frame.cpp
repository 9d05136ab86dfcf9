#include <sixel.h>

#include <algorithm>
#include <array>
#include <vector>

#include "colour.hpp"
#include "graphics_frames.hpp"

namespace loader::terminal {

namespace {

int append_sixel(char* data, int size, void* priv) {
    static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
    return size;
}

std::vector<unsigned char> scaled_indices(const display& screen, sixel_size size) {
    std::vector<unsigned char> out(static_cast<std::size_t>(size.width) * size.height, 0);
    if (screen.mode != video_mode::graphics) return out;
    for (int y = 0; y < size.height; ++y) {
        const std::uint8_t* line = screen.pixels.data() + (y * screen_height / size.height) * screen_width;
        for (int x = 0; x < size.width; ++x) out[static_cast<std::size_t>(y) * size.width + x] = line[x * screen_width / size.width];
    }
    return out;
}

}  // namespace

sixel_size sixel_size_for(int terminal_width_px, int terminal_height_px) {
    // At most twice: each step up costs four times the bytes and the encoding time.
    const int scale = std::clamp(std::min(terminal_width_px / 320, terminal_height_px / 240), 1, largest_sixel_scale);
    return {320 * scale, 240 * scale};
}

std::string sixel_frame(const display& screen, sixel_size size) {
    std::vector<unsigned char> indices = scaled_indices(screen, size);
    std::array<unsigned char, 256 * 3> palette{};
    if (screen.mode == video_mode::graphics)
        for (int i = 0; i < 256; ++i) {
            const std::uint32_t c = rgb8_of(screen.palette[i]);
            palette[i * 3] = c >> 16 & 0xFF;
            palette[i * 3 + 1] = c >> 8 & 0xFF;
            palette[i * 3 + 2] = c & 0xFF;
        }

    std::string out;
    sixel_output_t* output = nullptr;
    sixel_dither_t* dither = nullptr;
    bool encoded = SIXEL_SUCCEEDED(sixel_output_new(&output, append_sixel, &out, nullptr)) &&
                   SIXEL_SUCCEEDED(sixel_dither_new(&dither, 256, nullptr));
    if (encoded) {
        // The screen's own palette and indices: nothing is quantised again.
        sixel_dither_set_palette(dither, palette.data());
        sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
        encoded = SIXEL_SUCCEEDED(sixel_encode(indices.data(), size.width, size.height, 0, dither, output));
    }
    if (dither) sixel_dither_unref(dither);
    if (output) sixel_output_unref(output);
    return encoded ? out : std::string{};
}

}  // namespace loader::terminal
