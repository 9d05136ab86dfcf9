#include "vga_palette.hpp"

namespace loader {

namespace {

// The default 256-colour palette that the VGA BIOS loads for mode 13h, as the
// IBM VGA documentation gives it: the 16 EGA colours, 16 greys, then 9 runs of
// 24 hues (three intensities, each at three saturations), then 8 blacks.
std::array<rgb6, 256> make_default_palette() {
    std::array<rgb6, 256> p{};
    const rgb6 ega[16] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
                          {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                          {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (int i = 0; i < 16; ++i) p[i] = ega[i];
    const std::uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) p[16 + i] = {greys[i], greys[i], greys[i]};

    // Each run: the low and high level and the three levels between them.
    struct run {
        std::uint8_t low, a, b, c, high;
    };
    const run runs[9] = {{0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                         {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                         {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    int index = 32;
    for (const run& r : runs) {
        const std::uint8_t lo = r.low, hi = r.high;
        // Blue, through magenta, red, yellow, green and cyan, back towards blue.
        const rgb6 hues[24] = {{lo, lo, hi},  {r.a, lo, hi}, {r.b, lo, hi}, {r.c, lo, hi}, {hi, lo, hi},
                               {hi, lo, r.c}, {hi, lo, r.b}, {hi, lo, r.a}, {hi, lo, lo},  {hi, r.a, lo},
                               {hi, r.b, lo}, {hi, r.c, lo}, {hi, hi, lo},  {r.c, hi, lo}, {r.b, hi, lo},
                               {r.a, hi, lo}, {lo, hi, lo},  {lo, hi, r.a}, {lo, hi, r.b}, {lo, hi, r.c},
                               {lo, hi, hi},  {lo, r.c, hi}, {lo, r.b, hi}, {lo, r.a, hi}};
        for (const rgb6& h : hues) p[index++] = h;
    }
    // 248..255 stay black.
    return p;
}

}  // namespace

const std::array<rgb6, 256>& vga_default_palette() {
    static const std::array<rgb6, 256> palette = make_default_palette();
    return palette;
}

rgb6 text_colour_rgb(int colour) { return vga_default_palette()[colour & 15]; }

}  // namespace loader
