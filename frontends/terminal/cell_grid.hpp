#pragma once
// The terminal as a grid of upper-half-block cells, and the escape sequences
// that turn what it shows into what it should show, cell by changed cell.
#include <cstdint>
#include <string>
#include <vector>

#include "cell_fit.hpp"
#include "display.hpp"

namespace loader::terminal {

// truecolor: 24-bit SGR colours. colours_256: the xterm 256-colour cube and grey ramp.
enum class colour_depth { truecolor, colours_256 };

// COLORTERM says "truecolor" or "24bit" where the terminal has 24-bit colour.
colour_depth colour_depth_from(const char* colorterm);

// A cell colour: 0xRRGGBB in truecolor, an index 16..255 in 256 colours, or
// the terminal's own default (around the picture).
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

// The xterm 256-colour index nearest to 0xRRGGBB (16..255: the 16 named
// colours differ from terminal to terminal).
std::uint8_t nearest_256_colour(std::uint32_t rgb);

// Fills the fitted cells of grid with the screen: each half the average of
// the pixels under it; black in text mode (as the window shows it). The rest
// of grid is left as it is.
void draw_screen_cells(const display& screen, const cell_fit& fit, colour_depth depth, cell_grid& grid);

// Appends what turns shown into wanted (the same size): cursor moves, colours
// when they change, and a block or space per changed cell. shown becomes wanted.
void append_cell_changes(std::string& out, cell_grid& shown, const cell_grid& wanted, colour_depth depth);

}  // namespace loader::terminal
