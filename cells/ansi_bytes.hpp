#pragma once
// The bytes that bring a caller's ANSI screen from what it shows to an
// ansi_grid: CP437 and the SGR codes 0, 1, 5, 7, 30-37 and 40-47 only, every
// row placed with CUP (then CUF and CUB along it), never a byte a board or telnet reads as its own
// (0xFF, 0x1A, 0x01, '@' codes), never the bottom-right cell (it scrolls many
// clients), never the last column followed by CR LF.
#include <string>

#include "ansi_cells.hpp"

namespace loader::cells {

// What the caller's screen shows as far as the bytes sent have made it.
struct ansi_screen {
    ansi_options options;
    ansi_grid shown;
    int foreground = 7, background = 0;  // the pen
    int cursor_row = 0, cursor_column = 0;
};

// Appends ESC[0m ESC[H ESC[2J (and the iCE colour switch, and the cursor
// hidden) and returns the screen those leave: blank, the pen light grey on black.
ansi_screen start_ansi_screen(std::string& out, const ansi_options& options);

// Appends what turns screen.shown into wanted (made for the same rows): only
// the cells that differ. screen then shows wanted.
void append_ansi_changes(std::string& out, ansi_screen& screen, const ansi_grid& wanted);

// The same within a budget of bytes, for a line that cannot carry them all
// now: whole rows, from from_row on and round, while out grows by at most
// budget bytes (the first row with changes always). Returns the row to start
// from next time, or -1 when every change was sent.
int append_ansi_changes_within(std::string& out, ansi_screen& screen, const ansi_grid& wanted, std::size_t budget,
                               int from_row);

// Whether two cells look the same: a space's foreground and a full block's background do not show.
bool same_look(const ansi_cell& a, const ansi_cell& b);

// Appends the way out: the cursor below what the text screen wrote (or on the
// last row), ESC[0m, iCE colour off if it was on, the cursor shown, autowrap on.
void append_ansi_end(std::string& out, const ansi_screen& screen);

// The row (0-based) append_ansi_end leaves the cursor on.
int ansi_end_row(const ansi_screen& screen);

}  // namespace loader::cells
