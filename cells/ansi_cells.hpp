#pragma once
// The screen as a caller of an ANSI board sees it: 80 columns of CP437 text
// cells in the text screen's 16 colours. The 320x200 picture lies on the
// 80 x (2 x rows) half cells, pixels shaped as VGA's: at 25 rows a half is
// 4 x 4 pixels, the whole text screen; at 24 the picture keeps its shape,
// 77 columns wide. Each cell is a space, a full or half block, or a shade
// (0xB0-0xB2: a quarter, half or three quarters of the foreground), chosen so
// the cell looks from afar as the pixels under it do. The text screen is its
// own cells, in its own colours.
#include <cstdint>
#include <vector>

#include "display.hpp"

namespace loader::cells {

inline constexpr int ansi_columns = 80;

// Colours in the text screen's order (an attribute's nibble): 0 black, 1 blue,
// 2 green, ..., 7 light grey, 8 dark grey, ..., 15 white.
struct ansi_cell {
    std::uint8_t character = ' ';  // CP437
    std::uint8_t foreground = 7;   // 0..15
    std::uint8_t background = 0;   // 0..7; 0..15 in iCE colour
    bool operator==(const ansi_cell&) const = default;
};

// The CP437 characters the picture is drawn in.
inline constexpr std::uint8_t cp437_light_shade = 0xB0;   // a quarter foreground
inline constexpr std::uint8_t cp437_medium_shade = 0xB1;  // half
inline constexpr std::uint8_t cp437_dark_shade = 0xB2;    // three quarters
inline constexpr std::uint8_t cp437_full_block = 0xDB;
inline constexpr std::uint8_t cp437_lower_half = 0xDC;
inline constexpr std::uint8_t cp437_upper_half = 0xDF;

struct ansi_options {
    int rows = 25;             // 24 or 25
    bool ice_colours = false;  // 16 backgrounds (CSI ?33h) instead of 8
};

struct ansi_grid {
    int rows = 0;
    std::vector<ansi_cell> cells;  // row by row, ansi_columns a row
    // Where the text screen's cursor is (0-based), for the end; the last row in graphics.
    int cursor_row = 0, cursor_column = 0;
    // The picture's frame these cells last drew (false: blank, or the text screen), and each
    // cell's halves' averages in it, for the frame after.
    bool picture = false;
    std::vector<std::uint32_t> top_rgb, bottom_rgb;
};

ansi_grid blank_ansi_grid(int rows);

// The columns [first, first + count) the picture covers at these rows.
struct ansi_picture_columns {
    int first = 0, count = 0;
};
ansi_picture_columns picture_columns(int rows);

// Fills grid (made by blank_ansi_grid(options.rows)) with the screen. Drawn
// over the frame before, a cell keeps what it shows while its pixels move (a
// letter sliding by) but still look within steady_tolerance of it; where they
// only fade a little, it follows them, so the dither keeps the level, and
// once they stand still it is theirs again. A cell whose pixels and place are
// the same as in the frame before, or on a blank grid, gets the same
// characters and colours.
void draw_ansi_cells(const display& screen, const ansi_options& options, ansi_grid& grid);

// Of a channel, 0..255: how far a kept cell may look from its halves, and the
// change in a frame up to which they fade rather than move.
inline constexpr int steady_tolerance = 32;
inline constexpr int fade_per_frame = 4;

// The cell for two halves' average colours (0xRRGGBB) at cell (column, row):
// what draw_ansi_cells puts there where no cell stays from the frame before.
ansi_cell ansi_cell_for(std::uint32_t top_rgb, std::uint32_t bottom_rgb, int column, int row, bool ice_colours);

// 0xRRGGBB of a text colour 0..15 as the VGA shows it, and the colour a cell
// looks from afar: its foreground's share of the glyph (the VGA font's
// 8x16 pixels of it) mixed with its background, for its upper and lower half.
std::uint32_t text_rgb(int colour);
struct half_pair {
    std::uint32_t top = 0, bottom = 0;
};
half_pair seen_from_afar(const ansi_cell& cell);

}  // namespace loader::cells
