#pragma once
// The terminal as a grid of upper-half-block cells, and the escape sequences
// that turn what it shows into what it should show, cell by changed cell.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cell_fit.hpp"
#include "display.hpp"
#include "terminal_mode.hpp"

namespace loader::terminal {

// The depth the environment makes sure of, or none (ask the terminal):
// COLORTERM "truecolor" or "24bit" gives 24-bit, TERM "linux" (the Linux
// console) 16 colours.
std::optional<colour_depth> colour_depth_from_environment(const char* colorterm, const char* term);

// A cell colour: 0xRRGGBB in truecolor, an index 16..255 in 256 colours, 0..15
// in 16, or the terminal's own default (around the picture).
inline constexpr std::uint32_t default_colour = 0xFF000000u;

struct cell {
    std::uint32_t top = default_colour, bottom = default_colour;
    bool operator==(const cell&) const = default;
};

struct cell_grid {
    int columns = 0, rows = 0;
    std::vector<cell> cells;  // row by row
};

cell_grid blank_grid(int columns, int rows);

// Fills the fitted cells of grid with the screen: each half the average of
// the pixels under it (dithered by its place in the grid in 256 and 16
// colours, cell_colours); black in text mode (as the window shows it). The
// rest of grid is left as it is.
void draw_screen_cells(const display& screen, const cell_fit& fit, colour_depth depth, cell_grid& grid);

// Appends what turns shown into wanted (the same size): cursor moves, colours
// when they change, and a block or space per changed cell. shown becomes wanted.
// In 16 colours only 0..7 are backgrounds (the console's bright ones are
// foregrounds only): a bright lower half is drawn with the lower half block.
void append_cell_changes(std::string& out, cell_grid& shown, const cell_grid& wanted, colour_depth depth);

}  // namespace loader::terminal
