#pragma once
// Where the 320x200 screen goes on a terminal shown in upper half blocks: a
// cell holds two pixels one above the other, and is about twice as tall as
// wide, so each half is about square. The largest 4:3 block of cells, centred.
namespace loader::terminal {

struct cell_fit {
    int column = 0, row = 0;    // the top left cell, 0-based
    int columns = 0, rows = 0;  // the picture is columns x (2 * rows) pixels
    bool operator==(const cell_fit&) const = default;
};

cell_fit fit_in_cells(int terminal_columns, int terminal_rows);

}  // namespace loader::terminal
