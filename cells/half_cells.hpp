#pragma once
// The 320x200 screen laid on a grid of half cells (a text cell's upper and
// lower halves), as both the UTF-8 terminal and the CP437 ANSI screen draw
// it: which pixels lie under each half, their average colour, and the
// ordered-dither threshold a half's place gives.
#include <array>
#include <cstdint>
#include <vector>

#include "display.hpp"

namespace loader::cells {

// The screen's pixels under a grid of columns x half_rows halves: the half at
// (column, half_row) covers [x_from, x_to) x [y_from, y_to), at least one pixel each way.
struct half_spans {
    std::vector<int> x_from, x_to, y_from, y_to;
};

half_spans spans_for(int columns, int half_rows);

// 0xRRGGBB of every palette index, as the screen shows it now.
std::array<std::uint32_t, 256> palette_rgb(const display& screen);

// The average 0xRRGGBB of each half in one half row, rounded to nearest, into
// averages[0 .. columns).
void average_half_row(const display& screen, const std::array<std::uint32_t, 256>& rgb, const half_spans& spans,
                      int half_row, std::uint32_t* averages);

// An 8x8 Bayer matrix: 0..63, each once, neighbours far apart.
int threshold_64(int x, int y);

}  // namespace loader::cells
